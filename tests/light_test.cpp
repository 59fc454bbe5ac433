// The light pool, its records and the byte ranges its upload sends, without a GL context.
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "pose_helpers.h"
#include "view/BlockSink.h"
#include "view/Light.h"

namespace {

constexpr int RECORD = static_cast<int>(sizeof(LightData));

struct Range {
  int offset, size;
  bool operator==(const Range& o) const { return offset == o.offset && size == o.size; }
};
std::ostream& operator<<(std::ostream& os, const Range& r) {
  return os << "{offset " << r.offset << ", size " << r.size << "}";
}

struct RecordingSink : BlockSink {
  std::vector<Range> ranges;
  std::vector<int> counts;  // values written at the count's offset
  void loadSub(const void* data, int size, int offset) override {
    ranges.push_back({offset, size});
    if (offset == Light::COUNT_OFFSET && size == 4) {
      int value;
      std::memcpy(&value, data, 4);
      counts.push_back(value);
    }
    // Records must come straight from the CPU copy, at their own offset.
    if (offset < Light::COUNT_OFFSET) {
      EXPECT_EQ(data, reinterpret_cast<const char*>(Light::data) + offset);
    }
  }
};

// The pool, the records and upload's remembered count are process-wide. Every test starts
// as a fresh process would: no light in use, zeroed records, and a count not yet sent.
bool uploaded_in_this_process = false;

RecordingSink upload() {
  RecordingSink sink;
  Light::upload(sink);
  uploaded_in_this_process = true;
  return sink;
}

std::string thrownMessage(void (*f)()) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

const char* const INVALID = "Попытка использовать ссылку на пустой или некорректный источник";
const char* const NOT_FOUND = "Запрашиваемый источник освещения не найден, либо достигнут лимит";

class LightPool : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static void reset() {
    while (Light::getCount() > 0) Light::findByIndex(0)->destroy();
    if (uploaded_in_this_process) {
      // Leave a sent count that differs from 0, as the never-sent -1 does.
      Light::getNew();
      upload();
      Light::findByIndex(0)->destroy();
    }
    std::memset(static_cast<void*>(Light::data), 0, sizeof(Light::data));
  }

  // `n` new lights, uploaded once so that later uploads show only later changes.
  static std::vector<Light*> lightsUploaded(int n) {
    std::vector<Light*> made;
    for (int i = 0; i < n; ++i) made.push_back(Light::getNew());
    upload();
    return made;
  }
};

TEST_F(LightPool, FirstUploadWithNoLightsSendsOnlyTheCountZero) {
  RecordingSink first = upload();
  EXPECT_EQ(first.ranges, (std::vector<Range>{{Light::COUNT_OFFSET, 4}}));
  EXPECT_EQ(first.counts, std::vector<int>{0});
  EXPECT_TRUE(upload().ranges.empty());
}

TEST_F(LightPool, IdsFollowCreationAndDestroyMovesTheLastIdIntoTheGap) {
  Light* a = Light::getNew();
  Light* b = Light::getNew();
  Light* c = Light::getNew();
  EXPECT_EQ(a, &Light::lights[0]);
  EXPECT_EQ(b, &Light::lights[1]);
  EXPECT_EQ(c, &Light::lights[2]);
  EXPECT_EQ(a->getId(), 0);
  EXPECT_EQ(b->getId(), 1);
  EXPECT_EQ(c->getId(), 2);
  upload();

  b->destroy();
  EXPECT_EQ(Light::getCount(), 2);
  EXPECT_EQ(b->getId(), -1);
  EXPECT_EQ(c->getId(), 1);
  EXPECT_EQ(Light::findByIndex(1), c);
  // Only the moved light's record is rewritten, at its new index, then the new count.
  RecordingSink sink = upload();
  EXPECT_EQ(sink.ranges, (std::vector<Range>{{RECORD, RECORD}, {Light::COUNT_OFFSET, 4}}));
  EXPECT_EQ(sink.counts, std::vector<int>{2});

  // The freed slot is the lowest free one, so it is reused, with the next id.
  Light* d = Light::getNew();
  EXPECT_EQ(d, b);
  EXPECT_EQ(d->getId(), 2);

  // Destroying the holder of the last id moves nobody.
  d->destroy();
  EXPECT_EQ(a->getId(), 0);
  EXPECT_EQ(c->getId(), 1);
  EXPECT_EQ(Light::getCount(), 2);
}

TEST_F(LightPool, DestroyResetsTheSlotToDefaults) {
  Light* l = Light::getNew();
  l->e_color() = glm::vec3(1, 0, 0);
  l->e_radius() = 3;
  l->e_position() = glm::vec3(4, 5, 6);
  l->destroy();
  EXPECT_EQ(l->c_color(), glm::vec3(1));
  EXPECT_EQ(l->c_radius(), 10.0f);
  EXPECT_EQ(l->c_angle(), 360.0f);
  EXPECT_EQ(l->c_position(), glm::vec3(0));
}

TEST_F(LightPool, WithNoLightFindByIndexReturnsTheFirstSlot) {
  EXPECT_EQ(Light::findByIndex(3), &Light::lights[0]);
  EXPECT_EQ(Light::lights[0].getId(), -1);
}

TEST_F(LightPool, The65thLightThrowsAndChangesNothing) {
  for (int i = 0; i < Light::MAX_LIGHTS; ++i) Light::getNew();
  EXPECT_EQ(thrownMessage([] { Light::getNew(); }), NOT_FOUND);
  EXPECT_EQ(Light::getCount(), 64);
  EXPECT_EQ(thrownMessage([] { Light::findByIndex(64); }), NOT_FOUND);
}

TEST_F(LightPool, MisusingAFreeSlotThrowsTheCheckError) {
  Light::getNew()->destroy();
  EXPECT_EQ(thrownMessage([] { Light::lights[0].destroy(); }), INVALID);
  EXPECT_EQ(thrownMessage([] { Light::lights[0].toData(); }), INVALID);
  EXPECT_EQ(thrownMessage([] { Light::lights[5].check_id(); }), INVALID);
  EXPECT_EQ(Light::getCount(), 0);
}

TEST_F(LightPool, NewLightsAreSentAsOneRangeWithTheCountOnce) {
  Light::getNew();
  Light::getNew();
  RecordingSink sink = upload();
  EXPECT_EQ(sink.ranges, (std::vector<Range>{{0, 2 * RECORD}, {Light::COUNT_OFFSET, 4}}));
  EXPECT_EQ(sink.counts, std::vector<int>{2});
  EXPECT_TRUE(upload().ranges.empty());
}

TEST_F(LightPool, UploadSendsTheSpanOfChangedRecords) {
  struct Case {
    std::vector<int> edited;
    std::vector<Range> sent;
    const char* catches;
  };
  const Case cases[] = {
      {{}, {}, "resending unchanged lights"},
      {{5}, {{5 * RECORD, RECORD}}, "wrong record offset"},
      {{2, 7}, {{2 * RECORD, 6 * RECORD}}, "sending the pieces apart or only the ends"},
      {{9, 0}, {{0, 10 * RECORD}}, "first/last bounds taken from slot order"},
      {{0}, {{0, RECORD}}, "the first light alone, its span ending at index 0, not sent"},
      {{9}, {{9 * RECORD, RECORD}}, "the last light alone not sent"},
  };
  lightsUploaded(10);
  for (const Case& c : cases) {
    for (int id : c.edited) Light::findByIndex(id)->e_color() = glm::vec3(0.5f);
    EXPECT_EQ(upload().ranges, c.sent) << c.catches;
  }
}

TEST_F(LightPool, EveryKindOfEditMarksTheLight) {
  using Edit = void (*)(Light&);
  const Edit edits[] = {
      [](Light& l) { l.e_position().x = 1; },
      [](Light& l) { l.e_rotation() = glm::angleAxis(1.0f, glm::vec3(0, 1, 0)); },
      [](Light& l) { l.e_color().y = 0.5f; },
      [](Light& l) { l.e_radius() = 4; },
      [](Light& l) { l.e_angle() = 90; },
  };
  Light* l = lightsUploaded(1)[0];
  for (Edit edit : edits) {
    edit(*l);
    EXPECT_EQ(upload().ranges, (std::vector<Range>{{0, RECORD}}));
  }
}

TEST_F(LightPool, RecordHoldsAttenuationHalfAngleAndWorldPosition) {
  Light* l = Light::getNew();
  l->e_position() = glm::vec3(1, 2, 3);
  l->e_color() = glm::vec3(0.25f, 0.5f, 1);
  upload();
  const LightData& r = Light::data[0];
  EXPECT_EQ(r.position, glm::vec3(1, 2, 3));
  EXPECT_EQ(r.color, glm::vec3(0.25f, 0.5f, 1));
  EXPECT_FLOAT_EQ(r.attenuation.x, 10);
  EXPECT_FLOAT_EQ(r.attenuation.y, 0.45f);
  EXPECT_FLOAT_EQ(r.attenuation.z, 0.81f);
  EXPECT_FLOAT_EQ(r.angle, 180);
  EXPECT_EQ(r.direction, glm::vec3(0, 0, 1));

  l->e_angle() = 100;
  l->e_radius() = 2;
  upload();
  EXPECT_FLOAT_EQ(r.angle, 50);
  EXPECT_FLOAT_EQ(r.attenuation.y, 2.25f);
  EXPECT_FLOAT_EQ(r.attenuation.z, 20.25f);
}

// The cube faces' projection written out by hand: a 90 degree square frustum (cot 45 = 1)
// from the near plane 0.1 to the light's radius.
glm::mat4 faceProjection(float radius) {
  const float n = 0.1f, f = radius;
  glm::mat4 m(0.0f);
  m[0][0] = 1;
  m[1][1] = 1;
  m[2][2] = -(f + n) / (f - n);
  m[2][3] = -1;
  m[3][2] = -2 * f * n / (f - n);
  return m;
}

// Look direction and up vector of each cube face, in GL's face order +X, -X, +Y, -Y, +Z, -Z.
struct Face {
  glm::vec3 dir, up;
};
const Face FACES[6] = {
    {{1, 0, 0}, {0, -1, 0}},  {{-1, 0, 0}, {0, -1, 0}}, {{0, 1, 0}, {0, 0, 1}},
    {{0, -1, 0}, {0, 0, -1}}, {{0, 0, 1}, {0, -1, 0}},  {{0, 0, -1}, {0, -1, 0}},
};

TEST_F(LightPool, EachFaceLooksAlongItsAxisWithItsUpVector) {
  const Face* faces = FACES;
  const glm::vec3 p(1, 2, 3);
  Light::getNew()->e_position() = p;
  upload();
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    const glm::mat4& vp = Light::data[0].vp[f];
    // A point on the face's axis lands in the middle of the face, inside the depth range.
    glm::vec4 c = vp * glm::vec4(p + 5.0f * faces[f].dir, 1);
    c /= c.w;
    EXPECT_NEAR(c.x, 0, 1e-5);
    EXPECT_NEAR(c.y, 0, 1e-5);
    EXPECT_GT(c.z, -1);
    EXPECT_LT(c.z, 1);
    // Offset along the up vector it appears above the centre, as a cube-map face expects.
    glm::vec4 u = vp * glm::vec4(p + 5.0f * faces[f].dir + faces[f].up, 1);
    EXPECT_NEAR(u.x / u.w, 0, 1e-5);
    EXPECT_GT(u.y / u.w, 0.1);
    // The far plane is the radius.
    glm::vec4 far = vp * glm::vec4(p + 10.0f * faces[f].dir, 1);
    EXPECT_NEAR(far.z / far.w, 1, 1e-4);
    // The whole matrix: catches a field of view, near plane or face order off by a little.
    const glm::mat4 expected = faceProjection(10) * viewFrom(p, faces[f].dir, faces[f].up);
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(vp[c][r], expected[c][r], 1e-5) << c << ", " << r;
  }
}

TEST_F(LightPool, TurningRewritesTheDirectionButNotTheFaces) {
  Light* l = lightsUploaded(1)[0];
  LightData& r = Light::data[0];
  r.vp[0][0][0] = 42;  // marks whether the faces get rebuilt

  l->e_rotation() = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
  upload();
  EXPECT_NEAR(r.direction.x, 1, 1e-6);
  EXPECT_NEAR(r.direction.z, 0, 1e-6);
  EXPECT_EQ(r.vp[0][0][0], 42);

  l->e_position() = glm::vec3(0, 1, 0);
  upload();
  EXPECT_EQ(r.position, glm::vec3(0, 1, 0));
  EXPECT_NE(r.vp[0][0][0], 42);
}

// The faces' far plane is the radius, so a radius edit alone rebuilds them too; and a new
// light at the origin, whose zeroed record already says (0, 0, 0), still gets real faces.
TEST_F(LightPool, FacesAreBuiltForANewLightAtTheOriginAndOnRadiusChange) {
  Light* l = Light::getNew();
  upload();
  const glm::mat4 far10 = Light::data[0].vp[0];
  EXPECT_NE(far10, glm::mat4(0.0f));

  l->e_radius() = 2;
  upload();
  glm::vec4 far = Light::data[0].vp[0] * glm::vec4(2, 0, 0, 1);
  EXPECT_NEAR(far.z / far.w, 1, 1e-4);
}

// What the GPU's copy of the block holds: every range sent is written into it, as the buffer
// would be, and the ranges are kept for checking what was sent.
struct BlockMirror : BlockSink {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(Light::COUNT_OFFSET + 4, 0);
  std::vector<Range> ranges;
  void loadSub(const void* data, int size, int offset) override {
    ranges.push_back({offset, size});
    ASSERT_GE(offset, 0);
    ASSERT_LE(offset + size, static_cast<int>(bytes.size()));
    std::memcpy(bytes.data() + offset, data, size);
  }
  std::vector<Range> upload() {
    ranges.clear();
    Light::upload(*this);
    uploaded_in_this_process = true;
    return ranges;
  }
  LightData record(int id) const {
    LightData r;
    std::memcpy(static_cast<void*>(&r), bytes.data() + id * RECORD, RECORD);
    return r;
  }
  int count() const {
    int n;
    std::memcpy(&n, bytes.data() + Light::COUNT_OFFSET, 4);
    return n;
  }
};

// What record `id` must hold for a light at the world `position` with the unit cone axis
// `direction`: attenuation (r, 4.5 / r, 81 / r^2), half the cone angle, and the six faces
// centred on the world position with the far plane at the radius.
struct ExpectedRecord {
  glm::vec3 position{0.0f};
  glm::vec3 colour{1.0f};
  float radius = 10.0f;
  float angle = 360.0f;
  glm::vec3 direction{0.0f, 0.0f, 1.0f};
};

void expectRecord(const BlockMirror& block, int id, const ExpectedRecord& e) {
  SCOPED_TRACE(testing::Message() << "record " << id);
  const LightData r = block.record(id);
  constexpr float EPS = 1e-5f;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(r.position[k], e.position[k], EPS) << "position " << k;
    EXPECT_NEAR(r.direction[k], e.direction[k], EPS) << "direction " << k;
  }
  EXPECT_EQ(r.color, e.colour);
  EXPECT_NEAR(glm::length(r.direction), 1.0f, EPS);
  EXPECT_FLOAT_EQ(r.attenuation.x, e.radius);
  EXPECT_FLOAT_EQ(r.attenuation.y, 4.5f / e.radius);
  EXPECT_FLOAT_EQ(r.attenuation.z, 81.0f / (e.radius * e.radius));
  EXPECT_FLOAT_EQ(r.angle, e.angle / 2);
  for (int f = 0; f < 6; ++f) {
    const glm::mat4 want =
        faceProjection(e.radius) * viewFrom(e.position, FACES[f].dir, FACES[f].up);
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(r.vp[f][c][k], want[c][k], 1e-4f)
            << "face " << f << " [" << c << "][" << k << "]";
  }
  // The padding words are never written.
  const unsigned char* bytes = block.bytes.data() + id * RECORD;
  for (int pad : {12, 28, 44})
    EXPECT_EQ(std::memcmp(bytes + pad, "\0\0\0\0", 4), 0) << "padding at " << pad;
}

const glm::quat QUARTER_X = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
const glm::quat QUARTER_Y = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
const glm::quat QUARTER_Z = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));

// A light hung under a chain of nodes and uploaded once; then only the ancestors move, as a
// user's scene moves a lamp's parent. The next upload must send the light's record, holding
// the world position and cone axis the chain gives (worked out by hand: a quarter turn about
// y takes x to -z and z to x, about z x to y, about x y to z; scale first, then rotation,
// then translation, the parent's after the child's).
TEST_F(LightPool, LightsUnderMovedParentsAreSentWhereTheParentsPutThem) {
  const float s = std::sqrt(0.5f);
  struct Case {
    const char* catches;
    std::vector<Pose> ancestors;  // outermost first; they move after the first upload
    Pose light;                   // set before the first upload
    glm::vec3 position, direction;
  };
  const Case cases[] = {
      {"the record keeps the light's own position",
       {{{1, 2, 3}}},
       {{0, 1, 0}},
       {1, 3, 3},
       {0, 0, 1}},
      {"the cone axis ignores a turned parent",
       {{{0, 0, 0}, QUARTER_Y}},
       {{1, 0, 0}},
       {0, 0, -1},
       {1, 0, 0}},
      {"parent turn and light turn composed in the wrong order",
       {{{0, 0, 2}, QUARTER_Z}},
       {{1, 0, 0}, QUARTER_Y},
       {0, 1, 2},
       {0, 1, 0}},
      {"the axis not normalised, or taken before the parent's non-uniform scale",
       {{{0, 0, 0}, {1, 0, 0, 0}, {2, 1, 0.5f}}},
       {{1, 1, 1}, glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 1, 0))},
       {2, 1, 0.5f},
       glm::vec3(2 * s, 0, 0.5f * s) / std::sqrt(4.25f * 0.5f)},
      {"a mirroring parent",
       {{{0, 0, 0}, {1, 0, 0, 0}, {-1, 1, 1}}},
       {{1, 2, 0}, QUARTER_Y},
       {-1, 2, 0},
       {-1, 0, 0}},
      {"three levels: scale, turns and moves of every ancestor",
       {{{0, 0, 5}}, {{1, 0, 0}, QUARTER_Z, {2, 2, 2}}, {{0, 1, 0}, QUARTER_X}},
       {{1, 0, 0}},
       {-1, 2, 5},
       {1, 0, 0}},
      {"a grandparent's move not passed down",
       {{{0, 3, 0}}, {}},
       {{1, 0, 0}},
       {1, 3, 0},
       {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.catches);
    const auto chain = nodeChain(c.ancestors.size());
    Light* light = Light::getNew();
    light->setParent(chain.back().get());
    light->e_position() = c.light.position;
    light->e_rotation() = c.light.rotation;
    light->e_scale() = c.light.scale;
    BlockMirror block;
    block.upload();

    poseChain(chain, c.ancestors);
    EXPECT_EQ(block.upload(), (std::vector<Range>{{0, RECORD}}));
    ExpectedRecord e;
    e.position = c.position;
    e.direction = c.direction;
    expectRecord(block, 0, e);
    light->destroy();
  }
}

// After the first frame, each step edits, removes or adds lights; the next upload must send
// exactly the span of records that changed (and the count only when it changed), and what
// the block then holds must be every light's record at its id.
TEST_F(LightPool, EditsAndRemovalsAfterTheFirstFrameSendOnlyWhatChanged) {
  using Records = std::vector<ExpectedRecord>;  // indexed by id
  struct Step {
    const char* what;
    void (*act)(Records&);
    std::vector<Range> sent;
  };
  const int COUNT = Light::COUNT_OFFSET;
  const Step steps[] = {
      {"nothing changed", [](Records&) {}, {}},
      {"destroying id 2 of 6 moves the last light into the gap",
       [](Records& m) {
         Light::findByIndex(2)->destroy();
         m[2] = m[5];
         m.pop_back();
       },
       {{2 * RECORD, RECORD}, {COUNT, 4}}},
      {"destroying the last id sends only the count",
       [](Records& m) {
         Light::findByIndex(4)->destroy();
         m.pop_back();
       },
       {{COUNT, 4}}},
      {"a colour at id 0 and a move at id 3 send records 0 to 3",
       [](Records& m) {
         Light::findByIndex(0)->e_color() = m[0].colour = glm::vec3(0.5f, 0.25f, 0.125f);
         Light::findByIndex(3)->e_position() = m[3].position = glm::vec3(-1, 2, -3);
       },
       {{0, 4 * RECORD}}},
      {"a turn at id 1 rewrites its axis",
       [](Records& m) {
         Light::findByIndex(1)->e_rotation() = QUARTER_Y;
         m[1].direction = glm::vec3(1, 0, 0);
       },
       {{RECORD, RECORD}}},
      {"radius and cone of id 2",
       [](Records& m) {
         Light* l = Light::findByIndex(2);
         l->e_radius() = m[2].radius = 2.5f;
         l->e_angle() = m[2].angle = 70.0f;
       },
       {{2 * RECORD, RECORD}}},
      {"a removal and an addition in one frame leave the count as it was",
       [](Records& m) {
         Light::findByIndex(1)->destroy();
         m[1] = m[3];
         m[3] = ExpectedRecord();  // the new light, with the defaults, at the freed id 3
         Light* added = Light::getNew();
         EXPECT_EQ(added->getId(), 3);
       },
       {{RECORD, 3 * RECORD}}},
      {"an addition sends its record and the count",
       [](Records& m) {
         Light::getNew()->e_position() = glm::vec3(0, 0, 4);
         m.push_back(ExpectedRecord());
         m.back().position = glm::vec3(0, 0, 4);
       },
       {{4 * RECORD, RECORD}, {COUNT, 4}}},
  };

  Records model;
  for (int i = 0; i < 6; ++i) {
    Light* l = Light::getNew();
    ExpectedRecord e;
    l->e_position() = e.position = glm::vec3(i, 0.5f * i, -i);
    l->e_color() = e.colour = glm::vec3(0.1f * i, 0.5f, 1.0f - 0.1f * i);
    model.push_back(e);
  }
  BlockMirror block;
  EXPECT_EQ(block.upload(), (std::vector<Range>{{0, 6 * RECORD}, {COUNT, 4}}));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(model);
    EXPECT_EQ(block.upload(), step.sent);
    EXPECT_EQ(block.count(), static_cast<int>(model.size()));
    EXPECT_EQ(Light::getCount(), static_cast<int>(model.size()));
    for (int id = 0; id < static_cast<int>(model.size()); ++id) expectRecord(block, id, model[id]);
  }
}

}  // namespace
