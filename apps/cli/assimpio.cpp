/*
 * Turns a scene loaded by Assimp into one ObjMesh, in three passes: CollectObjects walks the node
 * tree and hands each mesh to the first node that shows it, the material names are copied, and
 * each object's meshes are then welded and split into polygons. The taken flags link the first
 * pass to the meshes no node shows, which become objects of their own. All results gather in a
 * local mesh that is moved to the caller at the very end, so a refusal halfway leaves the caller's
 * mesh as it was.
 */
#include "apps/cli/assimpio.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <unordered_map>

#include "apps/cli/positionkey.h"

namespace cli {
namespace {

// A polygon has four corner places, so corner k of polygon p gets the number 4 * p + k. With at
// most 536870911 polygons the highest such number is 2147483643, which still fits an Int32.
constexpr std::size_t kMaxPolygons = static_cast<std::size_t>(std::numeric_limits<Int32>::max() / 4);

void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}


// The nodes that hold meshes, depth first, each with the meshes it is the first to show.
void CollectObjects(const aiNode* node, std::vector<char>& taken, std::vector<std::pair<std::string, std::vector<unsigned>>>& objects,
                    int depth) {
  // The depth limit bounds the recursion on a very deep tree. Meshes below it are not lost: they
  // stay untaken, and ReadAssimp adds them as objects of their own.
  if (node == nullptr || depth > 1000) return;
  std::vector<unsigned> meshes;
  for (unsigned i = 0; i < node->mNumMeshes; ++i) {
    const unsigned m = node->mMeshes[i];
    // The flag is shared by the whole walk, so a mesh listed twice by one node is dropped the
    // second time just like one shown by two nodes.
    if (m < taken.size() && !taken[m]) {
      taken[m] = 1;
      meshes.push_back(m);
    }
  }
  // Pushed before the children are visited, which puts a parent's object ahead of those below it.
  // A node whose meshes were all taken earlier makes no object.
  if (!meshes.empty()) objects.push_back({node->mName.C_Str(), std::move(meshes)});
  for (unsigned i = 0; i < node->mNumChildren; ++i) CollectObjects(node->mChildren[i], taken, objects, depth + 1);
}

}  // namespace

bool ReadAssimp(const std::string& path, Int32 uvSet, ObjMesh& out, std::string* error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    SetError(error, path + ": is a folder, not a mesh file");
    return false;
  }
  if (!std::filesystem::is_regular_file(path, ec)) {
    SetError(error, path + ": cannot open (No such file or directory)");
    return false;
  }
  // Checked before anything is loaded, because uvSet later indexes the fixed array mTextureCoords.
  if (uvSet < 0 || uvSet >= static_cast<Int32>(AI_MAX_NUMBER_OF_TEXTURECOORDS)) {
    SetError(error, path + ": texture set " + std::to_string(uvSet) + " is outside 0 .. " +
                        std::to_string(AI_MAX_NUMBER_OF_TEXTURECOORDS - 1));
    return false;
  }
  Assimp::Importer importer;
  // Validation is the one step asked for: faces keep their corner counts and vertices stay split,
  // since the loops below do the splitting and joining. The scene belongs to importer and must not
  // be used after it is gone.
  const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
  if (scene == nullptr) {
    std::string message = importer.GetErrorString();
    if (message.empty()) message = "the importer cannot read it";
    SetError(error, path + ": " + message);
    return false;
  }
  std::vector<char> taken(scene->mNumMeshes, 0);
  std::vector<std::pair<std::string, std::vector<unsigned>>> objects;
  CollectObjects(scene->mRootNode, taken, objects, 0);
  // Meshes no node shows still belong to the file.
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    if (!taken[m]) objects.push_back({scene->mMeshes[m]->mName.C_Str(), {m}});
  }

  ObjMesh mesh;
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
    aiString name;
    scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
    // Unnamed materials still get an entry, so a scene material index can be used as it is to
    // index materialNames.
    mesh.materialNames.push_back(name.length > 0 ? std::string(name.C_Str()) : "material " + std::to_string(i));
  }
  for (std::size_t o = 0; o < objects.size(); ++o) {
    const auto group = static_cast<Int32>(mesh.groupNames.size());
    // Objects with equal names stay separate groups, as the polygons refer to the index and not to
    // the name.
    mesh.groupNames.push_back(objects[o].first.empty() ? "object " + std::to_string(o) : objects[o].first);
    // Made anew for each object: its meshes weld to each other, while points of different objects
    // stay apart even at the same position.
    std::unordered_map<PositionKey, Int32, PositionKeyHash> pointOf;
    for (unsigned m : objects[o].second) {
      const aiMesh* source = scene->mMeshes[m];
      std::vector<Int32> point(source->mNumVertices);
      for (unsigned v = 0; v < source->mNumVertices; ++v) {
        const aiVector3D& p = source->mVertices[v];
        const host::Vector position{p.x, p.y, p.z};
        if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
          SetError(error, path + ": mesh " + std::to_string(m) + ": vertex " + std::to_string(v) + " is not finite");
          return false;
        }
        const PositionKey key = KeyOf(position);
        // The next free point number is offered and kept only when the position is new. Vertices
        // at A, B, A in an empty mesh give point = {0, 1, 0} and two stored points.
        auto [it, added] = pointOf.try_emplace(key, static_cast<Int32>(mesh.points.size()));
        if (added) {
          if (mesh.points.size() >= static_cast<std::size_t>(std::numeric_limits<Int32>::max())) {
            SetError(error, path + ": too many vertices");
            return false;
          }
          mesh.points.push_back(position);
        }
        point[v] = it->second;
      }
      const bool hasUvs = source->HasTextureCoords(static_cast<unsigned>(uvSet));
      // Texture coordinates are appended per mesh without welding, so an importer vertex v is
      // found at uvBase + v. With 10 stored before, vertex 3 gets index 13. A UV seam therefore
      // survives as different indices at one shared point.
      const auto uvBase = static_cast<Int32>(mesh.texcoords.size());
      if (hasUvs) {
        for (unsigned v = 0; v < source->mNumVertices; ++v) {
          const aiVector3D& t = source->mTextureCoords[uvSet][v];
          mesh.texcoords.push_back({t.x, t.y});
        }
      }
      const auto normalBase = static_cast<Int32>(mesh.normals.size());
      if (source->HasNormals()) {
        for (unsigned v = 0; v < source->mNumVertices; ++v) {
          const aiVector3D& n = source->mNormals[v];
          mesh.normals.push_back({n.x, n.y, n.z});
        }
      }
      const Int32 material = source->mMaterialIndex < scene->mNumMaterials ? static_cast<Int32>(source->mMaterialIndex) : -1;
      for (unsigned f = 0; f < source->mNumFaces; ++f) {
        const aiFace& face = source->mFaces[f];
        const int corners = static_cast<int>(face.mNumIndices);
        if (corners < 3) {
          ++mesh.skippedElements;
          continue;
        }
        // All corners are checked before the face is counted or any piece of it is stored, because
        // each index is used below to read point.
        for (int k = 0; k < corners; ++k) {
          if (face.mIndices[k] >= source->mNumVertices) {
            SetError(error, path + ": mesh " + std::to_string(m) + ": face " + std::to_string(f) + " names vertex " +
                                std::to_string(face.mIndices[k]) + " of " + std::to_string(source->mNumVertices));
            return false;
          }
        }
        // Skipped elements get no number here. All pieces of one face share this number, which is
        // how they can be traced back to it.
        const auto sourceFace = static_cast<Int32>(mesh.faceCount++);
        // Fans out from corner 0, two triangles at a time, as quads with a triangle for an odd
        // rest. Six corners give (0,1,2,3) and (0,3,4,5); five give (0,1,2,3) and the triangle
        // (0,3,4).
        for (int first = 1; first + 1 < corners; first += 2) {
          const int count = first + 2 < corners ? 4 : 3;
          if (mesh.polygons.size() >= kMaxPolygons) {
            SetError(error, path + ": too many polygons");
            return false;
          }
          // A triangle repeats its last corner in the fourth place, so all four entries are valid
          // points; cornerCounts tells the two kinds apart.
          const int picks[4] = {0, first, first + 1, count == 4 ? first + 2 : first + 1};
          host::Polygon polygon;
          std::array<Int32, 4> vt{-1, -1, -1, -1};
          std::array<Int32, 4> vn{-1, -1, -1, -1};
          for (int k = 0; k < 4; ++k) {
            const unsigned v = face.mIndices[picks[k]];
            polygon[k] = point[v];
            if (hasUvs) vt[static_cast<std::size_t>(k)] = uvBase + static_cast<Int32>(v);
            if (source->HasNormals()) vn[static_cast<std::size_t>(k)] = normalBase + static_cast<Int32>(v);
          }
          // These arrays run in parallel, one entry per polygon, and must grow together.
          mesh.polygons.push_back(polygon);
          mesh.cornerCounts.push_back(count);
          mesh.sourceFaces.push_back(sourceFace);
          mesh.texcoordIndices.push_back(vt);
          mesh.normalIndices.push_back(vn);
          mesh.groups.push_back(group);
          mesh.materials.push_back(material);
        }
      }
    }
  }
  if (mesh.polygons.empty()) {
    SetError(error, path + ": no faces; the mesh is empty");
    return false;
  }
  out = std::move(mesh);
  return true;
}

}  // namespace cli
