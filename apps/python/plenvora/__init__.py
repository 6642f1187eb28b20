"""Seam-based UV unwrapping of polygon meshes through the Plenvora plug-in.

    import numpy as np, plenvora
    result = plenvora.unwrap(points, polygons, seams, spacing=0.01)
    result["uv"], result["islands"], result["quality"]

unwrap runs the plug-in inside the host exactly as the plenvora command line does.
"""
import os as _os
import sys as _sys

# The plug-in module binds its host calls to this extension's symbols when it is loaded, so the
# extension is opened with its symbols global.
_flags = _sys.getdlopenflags()
_sys.setdlopenflags(_flags | _os.RTLD_GLOBAL)
try:
    from . import _plenvora
finally:
    _sys.setdlopenflags(_flags)
from . import _location

Error = _plenvora.Error
__version__ = _plenvora.__version__
__all__ = ["unwrap", "plugin_folder", "Error"]


def plugin_folder():
    """The plug-in folder this package uses: the build tree's, or the installation's lib/plenvora/plugins."""
    return _os.path.normpath(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), _location.PLUGINS))


def unwrap(points, polygons, seams=None, *, plugins=None, **options):
    return _plenvora.unwrap(points, polygons, seams, plugins=plugins or plugin_folder(), **options)


unwrap.__doc__ = _plenvora.unwrap.__doc__
