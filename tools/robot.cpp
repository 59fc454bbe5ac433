#include "robot.h"

namespace gen {

namespace {

// The six faces of the box [lo, hi], wound counter-clockwise seen from outside.
void addBox(Mesh& mesh, const glm::dvec3& lo, const glm::dvec3& hi, int material) {
  const glm::dvec3 centre = 0.5 * (lo + hi), half = 0.5 * (hi - lo);
  for (int axis = 0; axis < 3; ++axis)
    for (double side : {-1.0, 1.0}) {
      // u x v points out of the face.
      glm::dvec3 n(0.0), u(0.0), v(0.0);
      n[axis] = side;
      u[(axis + 1) % 3] = side;
      v[(axis + 2) % 3] = 1.0;
      const int first = static_cast<int>(mesh.positions.size());
      for (const glm::dvec2& c :
           {glm::dvec2(-1, -1), glm::dvec2(1, -1), glm::dvec2(1, 1), glm::dvec2(-1, 1)})
        mesh.positions.push_back(centre + half * (n + c.x * u + c.y * v));
      mesh.faces.push_back({{first, first + 1, first + 2}, {0, 1, 2}, material});
      mesh.faces.push_back({{first, first + 2, first + 3}, {0, 2, 3}, material});
    }
}

}  // namespace

Mesh makeRobot() {
  enum { BODY, FRONT, BACK, LAMP };
  Mesh mesh;
  mesh.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  addBox(mesh, {-18, -8, 0}, {-4, 8, 45}, BODY);  // right leg
  addBox(mesh, {4, -8, 0}, {18, 8, 45}, BODY);    // left leg
  addBox(mesh, {-22, -12, 45}, {22, 12, 95}, BODY);
  addBox(mesh, {-14, -12, 98}, {14, 12, 125}, BODY);     // head
  addBox(mesh, {-30, -6, 50}, {-22, 6, 92}, BODY);       // right arm
  addBox(mesh, {22, -6, 50}, {30, 6, 92}, BODY);         // left arm
  addBox(mesh, {-10, -14, 106}, {10, -12, 116}, FRONT);  // visor
  addBox(mesh, {-12, -13.5, 65}, {12, -12, 85}, FRONT);  // chest panel
  addBox(mesh, {-16, 12, 55}, {16, 22, 90}, BACK);       // pack
  addBox(mesh, {-33, -8, 38}, {-19, 8, 50}, LAMP);       // in the right hand
  computeNormals(mesh);
  return mesh;
}

std::vector<MaterialDesc> robotMaterials() {
  const glm::dvec3 ambient(0.2), specular(0.3);
  return {{"body", ambient, {0.6, 0.6, 0.6}, specular, 50.0, "", "", ""},
          {"front", ambient, {0.1, 0.8, 0.2}, specular, 50.0, "", "", ""},
          {"back", ambient, {0.9, 0.45, 0.1}, specular, 50.0, "", "", ""},
          {"lamp", ambient, {0.95, 0.85, 0.2}, specular, 200.0, "", "", ""}};
}

}  // namespace gen
