#include "support/ModelStage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <tiny_obj_loader.h>

#include "app/DemoScene.h"
#include "scene/ObjImport.h"

namespace fs = std::filesystem;

namespace {

// "WHAT 'NAME' PROBLEM": the one line a refusal gives.
std::string quoted(const std::string& what, const std::string& name, const char* problem) {
  return what + " '" + name + "' " + problem;
}

// The warning for an mtllib statement that names no library the stage finds.
std::string missingLibrary(const std::string& objName, const std::string& named,
                           const std::string& tried) {
  const char* const consequence =
      ": staged without it, so the demo draws its faces in its default grey";
  if (tried.empty()) return "an mtllib statement of " + objName + " names no file" + consequence;
  return "the MTL library " + named + " that " + objName + " names is missing (looked for " +
         tried + ")" + consequence;
}

// The warning for a texture that none of the places looked in holds.
std::string missingTexture(const std::string& name, const std::string& objPath,
                           const std::string& tried) {
  return "the texture '" + name + "' named in " + objPath +
         "'s MTL library is missing (looked for " + tried +
         "): the demo samples white in its place";
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The lines of `text` as the loader cuts them, each with its own ending.
struct Line {
  std::string content, ending;
};
std::vector<Line> splitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    size_t next = end;
    if (next < text.size())
      next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
    lines.push_back({text.substr(start, end - start), text.substr(end, next - end)});
    start = next;
  }
  return lines;
}

// Where a statement's keyword begins: after the leading blanks.
size_t statementStart(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  return i;
}

bool isStatement(const std::string& line, const char* keyword) {
  const size_t i = statementStart(line);
  const size_t n = std::char_traits<char>::length(keyword);
  return line.compare(i, n, keyword) == 0 && i + n < line.size() && isBlank(line[i + n]);
}

std::string number(double value) {
  char text[32];
  // + 0.0: a turn that leaves -0 writes 0.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(value)) + 0.0);
  return text;
}

std::string readFile(const fs::path& path, bool& ok) {
  std::error_code error;
  ok = false;
  if (!fs::is_regular_file(path, error)) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ok = static_cast<bool>(in) || in.eof();
  return text.str();
}

// No NUL byte, and at least one line that is an OBJ statement.
bool looksLikeObj(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  static const char* const KEYWORDS[] = {"v", "vt", "vn", "f",      "l",
                                         "p", "o",  "g",  "usemtl", "mtllib"};
  for (const Line& line : splitLines(text))
    for (const char* keyword : KEYWORDS)
      if (isStatement(line.content, keyword)) return true;
  return false;
}

bool isReadableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && std::ifstream(path).is_open();
}

// A name from the user's files, where the user's file means it: relative to the model's
// folder, or where it points when absolute.
fs::path sourceOf(const fs::path& modelFolder, const std::string& name) {
  return fs::path(name).is_absolute() ? fs::path(name) : modelFolder / name;
}

// The staged files, by where they are written, with what each was copied from; the folders
// made for them.
class Stage {
 public:
  Stage(fs::path stageDir, fs::path resources)
      : dir_(std::move(stageDir)), root_(std::move(resources)) {}

  // Where the demo opens `folder` (below the staged resources) + `name`, as the system
  // resolves it in a tree of plain folders, with the folders it passes through made. Refuses
  // a name that climbs out of the staged resources or ends in no file name.
  fs::path place(const fs::path& folder, const std::string& name, const std::string& what) {
    std::vector<std::string> parts;
    for (const fs::path& p : folder.lexically_relative(root_))
      if (!p.empty() && p != ".") parts.push_back(p.string());
    std::vector<std::string> components;
    std::string part;
    std::istringstream split(name);
    while (std::getline(split, part, '/')) components.push_back(part);
    if (components.empty() || components.back().empty() || components.back() == "." ||
        components.back() == "..")
      throw std::runtime_error(quoted(what, name, "names no file"));
    for (size_t i = 0; i < components.size(); ++i) {
      const std::string& c = components[i];
      if (c.empty() || c == ".") continue;
      if (c == "..") {
        if (parts.empty())
          throw std::runtime_error(
              quoted(what, name, "leads out of the folders the demo reads: not staged"));
        parts.pop_back();
        continue;
      }
      parts.push_back(c);
      if (i + 1 < components.size()) makeFolder(parts, what, name);
    }
    fs::path out = root_;
    for (const std::string& p : parts) out /= p;
    return out;
  }

  // Copies `source` to `destination` (from place), or writes `content` there when `source`
  // is empty; a destination already written from another source is refused.
  void write(const fs::path& destination, const fs::path& source, const std::string& what,
             const std::string& content = {}) {
    std::error_code error;
    const std::string from = source.empty() ? std::string("(fitted copy)")
                                            : fs::weakly_canonical(source, error).string();
    auto it = written_.find(destination.string());
    if (it != written_.end()) {
      if (it->second == from) return;
      throw std::runtime_error(what + " and " + it->second + " would both be staged as " +
                               relative(destination) + ": not staged");
    }
    if (fs::exists(destination, error))
      throw std::runtime_error(what + " would be staged as " + relative(destination) +
                               ", which is a folder: not staged");
    fs::create_directories(destination.parent_path(), error);
    if (source.empty()) {
      std::ofstream out(destination, std::ios::binary);
      out << content;
      if (!out) throw std::runtime_error("cannot write " + destination.string());
    } else if (!fs::copy_file(source, destination, error)) {
      throw std::runtime_error("cannot copy " + source.string() + " to " + destination.string() +
                               ": " + error.message());
    }
    written_[destination.string()] = from;
    files_.push_back(relative(destination));
  }

  const std::vector<std::string>& files() const { return files_; }

 private:
  void makeFolder(const std::vector<std::string>& parts, const std::string& what,
                  const std::string& name) {
    fs::path folder = root_;
    for (const std::string& p : parts) folder /= p;
    std::error_code error;
    if (written_.count(folder.string()) ||
        (fs::exists(folder, error) && !fs::is_directory(folder, error)))
      throw std::runtime_error(what + " '" + name + "' passes through " + relative(folder) +
                               ", a staged file: not staged");
    fs::create_directories(folder, error);
    if (error) throw std::runtime_error("cannot make " + folder.string() + ": " + error.message());
  }

  std::string relative(const fs::path& p) const { return p.lexically_relative(dir_).string(); }

  fs::path dir_, root_;
  std::map<std::string, std::string> written_;
  std::vector<std::string> files_;
};

// The libraries an OBJ's mtllib statements name, as the loader settles them: per statement,
// the first of its names that opens (names already read count as read). A statement none of
// whose names opens adds a line to `missing`.
struct Library {
  std::string name;
  fs::path source;
};
std::vector<Library> librariesOf(const std::string& text, const fs::path& modelFolder,
                                 const std::string& objName, std::vector<std::string>& missing) {
  std::vector<Library> out;
  std::set<std::string> read;
  for (const Line& line : splitLines(text)) {
    if (!isStatement(line.content, "mtllib")) continue;
    const std::vector<std::string> names =
        mtllibNames(line.content.substr(statementStart(line.content) + 7));
    bool found = false;
    std::string tried, named;
    for (const std::string& name : names) {
      if (name.empty()) continue;
      // As the loader does: a name read before counts as found, and the next is tried too.
      if (read.count(name)) {
        found = true;
        continue;
      }
      const fs::path source = sourceOf(modelFolder, name);
      if (isReadableFile(source)) {
        out.push_back({name, source});
        read.insert(name);
        found = true;
        break;
      }
      tried += tried.empty() ? "" : ", ";
      tried += source.string();
      named += named.empty() ? "'" : " or '";
      named += name;
      named += "'";
    }
    if (!found) missing.push_back(missingLibrary(objName, named, tried));
  }
  return out;
}

// Where a texture the user's library names is read from: beside the model, else in a
// textures/ folder beside the model's folder (the demo's own resources/ is laid out so);
// absolute names from where they point. Empty when none of them opens; `tried` lists them.
fs::path textureSource(const fs::path& modelFolder, const std::string& name, std::string& tried) {
  std::vector<fs::path> candidates = {sourceOf(modelFolder, name)};
  if (!fs::path(name).is_absolute())
    candidates.push_back(modelFolder.parent_path() / "textures" / name);
  tried.clear();
  for (const fs::path& candidate : candidates) {
    if (isReadableFile(candidate)) return candidate;
    tried += (tried.empty() ? "" : " and ") + candidate.string();
  }
  return {};
}

}  // namespace

std::vector<std::string> mtllibNames(const std::string& statement) {
  std::vector<std::string> names;
  std::string token;
  bool escaping = false;
  for (char c : statement) {
    if (escaping) {
      escaping = false;
    } else if (c == '\\') {
      escaping = true;
      continue;
    } else if (c == ' ') {
      if (!token.empty()) names.push_back(token);
      token.clear();
      continue;
    }
    token += c;
  }
  names.push_back(token);
  return names;
}

namespace {
// `line` (a statement of `keywordLength` letters) with its first three numbers replaced by
// `value`'s, the numbers as the loader delimits them: blanks between, anything else within.
std::string replaceNumbers(const std::string& line, size_t keywordLength, const glm::dvec3& value) {
  size_t i = statementStart(line) + keywordLength + 1;
  std::string edited = line.substr(0, i);
  for (int axis = 0; axis < 3; ++axis) {
    size_t start = i;
    while (start < line.size() && isBlank(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !isBlank(line[end])) ++end;
    edited += line.substr(i, start - i);
    // A number the line leaves out (read as 0) is written after the others.
    if (start == end && !isBlank(edited.back())) edited += ' ';
    edited += number(value[axis]);
    i = end;
  }
  return edited + line.substr(i);
}

// The k-th triple of `values`, for the k-th line of a kind the loader read.
glm::dvec3 triple(const std::vector<float>& values, size_t k, const char* what) {
  if (3 * k + 2 >= values.size())
    throw std::runtime_error(std::string("more ") + what + " lines than the loader read");
  return glm::dvec3(values[3 * k], values[3 * k + 1], values[3 * k + 2]);
}
}  // namespace

std::string refitObjText(const std::string& text, const std::vector<float>& vertices,
                         const std::vector<float>& normals, const UniformMap& map) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t positionLines = 0, normalLines = 0;
  for (const Line& line : splitLines(text)) {
    if (isStatement(line.content, "v")) {
      const glm::dvec3 p = map(triple(vertices, positionLines++, "position"));
      out += replaceNumbers(line.content, 1, p) + line.ending;
    } else if (isStatement(line.content, "vn")) {
      const glm::dvec3 n = map.rotation * triple(normals, normalLines++, "normal");
      out += replaceNumbers(line.content, 2, n) + line.ending;
    } else {
      out += line.content + line.ending;
    }
  }
  if (3 * positionLines != vertices.size() || 3 * normalLines != normals.size())
    throw std::runtime_error("fewer position or normal lines than the loader read");
  return out;
}

namespace {

// The user's OBJ as read for staging: its text and what the loader and the importer read of it.
struct UserModel {
  fs::path obj, folder;
  std::string text;
  tinyobj::attrib_t attrib;
  std::vector<glm::vec3> drawn;  // the positions its faces draw
};

// Refuses a file that shows nothing: unreadable, not an OBJ, without positions or faces.
UserModel readUserModel(const std::string& objPath) {
  UserModel model;
  model.obj = fs::absolute(objPath);
  model.folder = model.obj.parent_path();
  bool readable = false;
  model.text = readFile(model.obj, readable);
  if (!readable) throw std::runtime_error("cannot read " + objPath);
  if (!looksLikeObj(model.text)) throw std::runtime_error(objPath + " is not an OBJ file");

  const std::string folder = model.folder.string() + "/";
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  if (!tinyobj::LoadObj(&model.attrib, &shapes, &materials, &warn, &err, model.obj.c_str(),
                        folder.c_str(), true))
    throw std::runtime_error("cannot read " + objPath + ": " + err);
  if (model.attrib.vertices.empty()) throw std::runtime_error(objPath + " holds no positions");
  model.drawn = parseOBJ(model.obj.c_str(), folder.c_str(), "").positions;
  if (model.drawn.empty())
    throw std::runtime_error(objPath + " has no faces: no position is drawn");
  return model;
}

// Where the demo, started in run/ below the stage, reads its files from.
struct DemoPaths {
  fs::path obj, models, textures, resources;
};
DemoPaths demoPaths(const fs::path& runDir) {
  const ModelFiles demo = demoModelFiles();
  return {(runDir / demo.obj).lexically_normal(), (runDir / demo.mtlDirectory).lexically_normal(),
          (runDir / demo.textureDirectory).lexically_normal(),
          (runDir / "../resources").lexically_normal()};
}

// The fitted copy in the blob's place, the libraries it names and the textures they name;
// missing ones add a line to `warnings`.
void stageUserFiles(Stage& stage, const UserModel& model, const std::string& objPath,
                    const UniformMap& fit, const DemoPaths& to,
                    std::vector<std::string>& warnings) {
  const std::vector<Library> libraries = librariesOf(model.text, model.folder, objPath, warnings);
  stage.write(to.obj, {}, "the fitted copy of " + objPath,
              refitObjText(model.text, model.attrib.vertices, model.attrib.normals, fit));
  for (const Library& library : libraries)
    stage.write(stage.place(to.models, library.name, "MTL library"), library.source,
                "MTL library '" + library.name + "'");
  const std::string stagedModels = to.models.string() + "/";
  for (const ObjMaterial& material : parseOBJ(to.obj.c_str(), stagedModels.c_str(), "").materials)
    for (const std::string* name : {&material.diffuse, &material.ambient, &material.specular}) {
      if (name->empty()) continue;
      std::string tried;
      const fs::path source = textureSource(model.folder, *name, tried);
      if (source.empty()) {
        const std::string warning = missingTexture(*name, objPath, tried);
        // Once for a texture however many slots name it.
        if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end())
          warnings.push_back(warning);
        continue;
      }
      stage.write(stage.place(to.textures, *name, "texture"), source, "texture '" + *name + "'");
    }
}

// The demo's own resources but the blob's model, libraries and textures: the bulb, the sky and
// whatever else it reads.
void stageDemoResources(Stage& stage, const fs::path& demoRunDir, const DemoPaths& to) {
  const DemoPaths own = demoPaths(fs::absolute(demoRunDir));
  bool blobReadable = false;
  const std::string blobText = readFile(own.obj, blobReadable);
  std::set<fs::path> blobFiles = {own.obj};
  if (blobReadable) {
    std::vector<std::string> missing;
    for (const Library& library : librariesOf(blobText, own.models, own.obj.string(), missing))
      blobFiles.insert((own.models / library.name).lexically_normal());
    const std::string ownModels = own.models.string() + "/";
    for (const ObjMaterial& material : parseOBJ(own.obj.c_str(), ownModels.c_str(), "").materials)
      for (const std::string* name : {&material.diffuse, &material.ambient, &material.specular})
        if (!name->empty()) blobFiles.insert((own.textures / *name).lexically_normal());
  }
  std::error_code error;
  for (fs::recursive_directory_iterator it(own.resources, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file() || blobFiles.count(it->path().lexically_normal())) continue;
    const fs::path rel = it->path().lexically_relative(own.resources);
    stage.write(to.resources / rel, it->path(), "the demo's " + rel.string());
  }
  if (error)
    throw std::runtime_error("cannot list " + own.resources.string() + ": " + error.message());
}

}  // namespace

StagedModel stageModel(const std::string& objPath, const std::string& stageDir,
                       const std::string& demoRunDir, const Facing& facing) {
  const UserModel model = readUserModel(objPath);
  UniformMap fit;
  try {
    fit = fitToBlobInModelUnits(model.drawn, facing);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(objPath + " " + e.what() + ": nothing to fit");
  }

  const fs::path run = fs::absolute(stageDir) / "run";
  const DemoPaths to = demoPaths(run);
  std::error_code error;
  if (fs::exists(to.resources, error))
    throw std::runtime_error(to.resources.string() + " exists already: stage into a new folder");
  fs::create_directories(run, error);
  fs::create_directories(to.resources, error);
  if (error)
    throw std::runtime_error("cannot make " + to.resources.string() + ": " + error.message());
  Stage stage(fs::absolute(stageDir), to.resources);
  StagedModel staged;
  // The user's files first, so that a clash with the demo's own files names the user's.
  stageUserFiles(stage, model, objPath, fit, to, staged.warnings);
  stageDemoResources(stage, demoRunDir, to);
  staged.files = stage.files();
  return staged;
}
