#include "support/ModelStage.h"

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

// The line for an mtllib statement that names no library the stage finds.
std::string missingLibrary(const std::string& objName, const std::string& named,
                           const std::string& tried) {
  if (tried.empty()) return "an mtllib statement of " + objName + " names no file";
  return "the MTL library " + named + " that " + objName + " names is missing (looked for " +
         tried + ")";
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
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(value)));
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
// the first of its names that opens (names already read count as read).
struct Library {
  std::string name;
  fs::path source;
};
std::vector<Library> librariesOf(const std::string& text, const fs::path& modelFolder,
                                 const std::string& objName) {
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
      std::error_code error;
      if (fs::is_regular_file(source, error) && std::ifstream(source)) {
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
    if (!found) throw std::runtime_error(missingLibrary(objName, named, tried));
  }
  return out;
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

std::string refitPositions(const std::string& text, const std::vector<float>& vertices,
                           const UniformMap& map) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t k = 0;
  for (const Line& line : splitLines(text)) {
    if (!isStatement(line.content, "v")) {
      out += line.content + line.ending;
      continue;
    }
    if (3 * k + 2 >= vertices.size())
      throw std::runtime_error("more position lines than the loader read");
    const glm::dvec3 p = map(glm::dvec3(vertices[3 * k], vertices[3 * k + 1], vertices[3 * k + 2]));
    ++k;
    // The numbers as the loader delimits them: blanks between, anything else within.
    const std::string& s = line.content;
    size_t i = statementStart(s) + 2;
    std::string edited = s.substr(0, i);
    for (int axis = 0; axis < 3; ++axis) {
      size_t start = i;
      while (start < s.size() && isBlank(s[start])) ++start;
      size_t end = start;
      while (end < s.size() && !isBlank(s[end])) ++end;
      edited += s.substr(i, start - i);
      // A number the line leaves out (read as 0) is written after the others.
      if (start == end && !isBlank(edited.back())) edited += ' ';
      edited += number(p[axis]);
      i = end;
    }
    out += edited + s.substr(i) + line.ending;
  }
  if (3 * k != vertices.size())
    throw std::runtime_error("fewer position lines than the loader read");
  return out;
}

std::vector<std::string> stageModel(const std::string& objPath, const std::string& stageDir,
                                    const std::string& demoRunDir) {
  const fs::path obj = fs::absolute(objPath);
  const fs::path modelFolder = obj.parent_path();
  bool readable = false;
  const std::string text = readFile(obj, readable);
  if (!readable) throw std::runtime_error("cannot read " + objPath);
  if (!looksLikeObj(text)) throw std::runtime_error(objPath + " is not an OBJ file");

  const std::string folder = modelFolder.string() + "/";
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, obj.c_str(), folder.c_str(),
                        true))
    throw std::runtime_error("cannot read " + objPath + ": " + err);
  if (attrib.vertices.empty()) throw std::runtime_error(objPath + " holds no positions");
  const ObjMesh mesh = parseOBJ(obj.c_str(), folder.c_str(), "");
  if (mesh.positions.empty())
    throw std::runtime_error(objPath + " has no faces: no position is drawn");
  UniformMap fit;
  try {
    fit = fitToBlobInModelUnits(mesh.positions);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(objPath + " " + e.what() + ": nothing to fit");
  }
  const std::vector<Library> libraries = librariesOf(text, modelFolder, objPath);

  // Where the demo, started in run/, reads its model from.
  const fs::path run = fs::absolute(stageDir) / "run";
  const ModelFiles demo = demoModelFiles();
  const fs::path stagedObj = (run / demo.obj).lexically_normal();
  const fs::path stagedModels = (run / demo.mtlDirectory).lexically_normal();
  const fs::path stagedTextures = (run / demo.textureDirectory).lexically_normal();
  const fs::path resources = (run / "../resources").lexically_normal();
  std::error_code error;
  if (fs::exists(resources, error))
    throw std::runtime_error(resources.string() + " exists already: stage into a new folder");
  fs::create_directories(run, error);
  fs::create_directories(resources, error);
  if (error) throw std::runtime_error("cannot make " + resources.string() + ": " + error.message());
  Stage stage(fs::absolute(stageDir), resources);

  // The user's files first, so that a clash with the demo's own files names the user's.
  stage.write(stagedObj, {}, "the fitted copy of " + objPath,
              refitPositions(text, attrib.vertices, fit));
  for (const Library& library : libraries)
    stage.write(stage.place(stagedModels, library.name, "MTL library"), library.source,
                "MTL library '" + library.name + "'");
  const std::string stagedModelsDir = stagedModels.string() + "/";
  const ObjMesh staged = parseOBJ(stagedObj.c_str(), stagedModelsDir.c_str(), "");
  for (const ObjMaterial& material : staged.materials)
    for (const std::string* name : {&material.diffuse, &material.ambient, &material.specular}) {
      if (name->empty()) continue;
      const fs::path source = sourceOf(modelFolder, *name);
      if (!fs::is_regular_file(source, error) || !std::ifstream(source))
        throw std::runtime_error("the texture '" + *name + "' named in " + objPath +
                                 "'s MTL library is missing (looked for " + source.string() + ")");
      stage.write(stage.place(stagedTextures, *name, "texture"), source, "texture '" + *name + "'");
    }

  // The demo's own resources but the blob's model, libraries and textures: the bulb, the sky
  // and whatever else it reads.
  const fs::path ownResources = (fs::absolute(demoRunDir) / "../resources").lexically_normal();
  const fs::path ownObj = (fs::absolute(demoRunDir) / demo.obj).lexically_normal();
  const fs::path ownModels = (fs::absolute(demoRunDir) / demo.mtlDirectory).lexically_normal();
  const fs::path ownTextures =
      (fs::absolute(demoRunDir) / demo.textureDirectory).lexically_normal();
  bool blobReadable = false;
  const std::string blobText = readFile(ownObj, blobReadable);
  std::set<fs::path> blobFiles = {ownObj};
  if (blobReadable) {
    for (const Library& library : librariesOf(blobText, ownModels, ownObj.string()))
      blobFiles.insert((ownModels / library.name).lexically_normal());
    const std::string ownModelsDir = ownModels.string() + "/";
    for (const ObjMaterial& material : parseOBJ(ownObj.c_str(), ownModelsDir.c_str(), "").materials)
      for (const std::string* name : {&material.diffuse, &material.ambient, &material.specular})
        if (!name->empty()) blobFiles.insert((ownTextures / *name).lexically_normal());
  }
  for (fs::recursive_directory_iterator it(ownResources, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file() || blobFiles.count(it->path().lexically_normal())) continue;
    const fs::path rel = it->path().lexically_relative(ownResources);
    stage.write(resources / rel, it->path(), "the demo's " + rel.string());
  }
  if (error)
    throw std::runtime_error("cannot list " + ownResources.string() + ": " + error.message());
  return stage.files();
}
