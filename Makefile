# Entry points; everything else is CMake.
JOBS ?= $(shell nproc)
BUILD ?= build/release
ASAN_BUILD ?= build/asan
STUDIO_BUILD ?= build/studio
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 600
PREFIX ?= /usr/local

.PHONY: deps configure build demo test test-asan bench install package studio studio-smoke fuzz-build fuzz fuzz-smoke clean

deps:
	bash scripts/setup-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The command line's whole job on its built-in figure, through the plug-in loaded from its folder:
# plenvora-demo/ gets the figure and its seams, the unwrapped OBJ, the UV view and viewport
# pictures and the run report; the two pictures the README shows in docs/ are refreshed from it.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target plenvora_cli plenvora
	$(BUILD)/bin/plenvora demo plenvora-demo
	cp plenvora-demo/view.png docs/demo-view.png
	cp plenvora-demo/uv.png docs/demo-uv.png

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer (no benchmarks).
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENVORA_SANITIZE=ON -DPLENVORA_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/*/*bench*; do [ -f "$$b" ] && [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# bin/plenvora and the plug-in folder lib/plenvora/plugins under PREFIX (the studio too, when
# BUILD=build/studio after make studio).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same layout under /usr, written into $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

# The desktop app in a build of its own (GLFW, Dear ImGui, OpenGL), with its session tests:
# $(STUDIO_BUILD)/bin/plenvora-studio [MESH.obj].
studio:
	PLENVORA_STUDIO=1 bash scripts/setup-deps.sh
	cmake -S . -B $(STUDIO_BUILD) -DCMAKE_BUILD_TYPE=Release -DPLENVORA_BUILD_STUDIO=ON
	cmake --build $(STUDIO_BUILD) -j $(JOBS)

# The desktop app on a virtual display: opens a torus, marks a seam loop in edges mode, saves the
# window and checks the picture: the seams show in the view, the UV view window shows whole. The
# picture that passed is the README's docs/studio.png.
studio-smoke: studio
	mkdir -p plenvora-demo
	xvfb-run -a -s "-screen 0 1600x1000x24" $(STUDIO_BUILD)/bin/plenvora-studio --smoke-test plenvora-demo/studio.png
	cp plenvora-demo/studio.png docs/studio.png

# libFuzzer targets (OBJ reader, seam reader, document file, island data) in a clang build of
# their own, under AddressSanitizer and UndefinedBehaviorSanitizer. make fuzz runs each for
# FUZZ_SECONDS from its seeds in tests/fuzz/seeds/; make fuzz-smoke is the short run CI does, and
# only where clang is installed.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENVORA_FUZZ=ON \
	  -DPLENVORA_BUILD_TESTS=OFF -DPLENVORA_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target plenvora_fuzzers

fuzz: fuzz-build
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-smoke:
	@if command -v clang++ >/dev/null && command -v clang >/dev/null; then $(MAKE) fuzz FUZZ_SECONDS=20; \
	else echo "fuzz-smoke: no clang here, the fuzzers are not built"; fi

clean:
	rm -rf build
