#pragma once
// Triangle meshes for the demo: the organic blob and the light bulb marker, written as
// Wavefront OBJ files with their MTL libraries.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace gen {

struct Face {
  int position[3];
  int texcoord[3];
  int material;
};

// Normals are indexed like positions: one smooth normal per welded position.
struct Mesh {
  std::vector<glm::dvec3> positions;
  std::vector<glm::dvec2> texcoords;
  std::vector<glm::dvec3> normals;
  std::vector<Face> faces;
};

struct MaterialDesc {
  std::string name;
  glm::dvec3 ambient;
  glm::dvec3 diffuse;
  glm::dvec3 specular;
  double shininess;
  std::string ambientMap;
  std::string diffuseMap;
  std::string specularMap;
};

// A horizontal ring of a surface of revolution-like grid, listed around the y axis in the
// direction that makes faces counter-clockwise from outside. A ring of one point is a pole.
// `v` holds the texture coordinate v of each point; `u`, if given, the coordinate u of each
// point in [0, uRepeat), rising around the ring (otherwise u is spread evenly).
struct Ring {
  std::vector<glm::dvec3> points;
  std::vector<double> v;
  std::vector<double> u;
};

// Stitches consecutive rings (bottom to top) into triangles; band j between ring j and j + 1
// gets material bandMaterial[j]. Texture u runs from 0 to uRepeat around each ring, with its
// own coordinates at the seam (u + uRepeat) so the positions (and normals) stay welded.
void addRingSurface(Mesh& mesh, const std::vector<Ring>& rings,
                    const std::vector<int>& bandMaterial, double uRepeat);

// Area-weighted smooth normals per position.
void computeNormals(Mesh& mesh);

// Faces are written grouped by material, in material order, so every material becomes one
// contiguous run; the first material listed is the first run.
// Positions are written with `positionDecimals` decimals, normals and coordinates with five.
bool writeObj(const std::string& path, const std::string& mtlName, const std::string& objectName,
              const Mesh& mesh, const std::vector<MaterialDesc>& materials, int positionDecimals);
bool writeMtl(const std::string& path, const std::vector<MaterialDesc>& materials);
// The mesh as a scanner writes one: positions only, numbered in an order unrelated to the
// faces, and the faces in a random order split into `objects` objects ("o"), without
// materials. The shuffles are seeded, so the file is the same on every run.
bool writeScannedObj(const std::string& path, const std::string& objectName, const Mesh& mesh,
                     int objects, uint32_t seed);
// About `triangles` triangles of overlapping range images of a bumpy ball, positions only, in
// the scanner's own order: scan lines of vertices, faces strip by strip, views merged into
// objects of uneven size (rangescan.obj).
bool writeRangeScanObj(const std::string& path, int triangles);

Mesh makeBlob();
Mesh makeBulb();
std::vector<MaterialDesc> blobMaterials();
std::vector<MaterialDesc> bulbMaterials();

// A bumpy sphere of about `triangles` triangles for the import benchmark: a square grid of
// rings, so nearly every corner is shared by six triangles, with normals and texture
// coordinates, in bands of largeMaterials() (four of them). Written at bench time, never
// committed.
Mesh makeLarge(int triangles);
std::vector<MaterialDesc> largeMaterials();

// What users bring in place of the blob, for the README's picture: open and single-sided
// surfaces and a box, positions only, in the blob's units. Never committed.
Mesh makeShowcase();

// A glazed vase standing on an unglazed foot, as a user might bring one: authored in
// millimetres (320 tall), off the origin, textured, two materials whose textures live in a
// folder with a space in its name. For the README's picture of scripts/view-model.sh. Never
// committed.
Mesh makeVase();
std::vector<MaterialDesc> vaseMaterials();

}  // namespace gen
