/*
 * Checks the vertex array, buffer, framebuffer and renderbuffer wrappers by asking GL itself what
 * is bound, stored and alive. The copyable wrappers share one set of typed lifetime tests: a Kind
 * supplies the wrapper type, a factory, a liveness query and the count map, from which the fixture
 * reads holder counts. The other tests build wrappers directly and read GL state back, relying on
 * constructors leaving their object bound. Statement order therefore matters: another constructor
 * placed between an upload and its read-back can change which buffer is read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "gl_fixture.h"
#include "gpu/Buffers.h"

// Sole owners: a copy would delete the framebuffer or renderbuffer under its twin.
static_assert(!std::is_copy_constructible_v<FBO> && !std::is_copy_assignable_v<FBO>);
static_assert(!std::is_copy_constructible_v<RBO> && !std::is_copy_assignable_v<RBO>);
// These two may be copied because their holders are counted by GL name, and only the last one
// deletes the object.
static_assert(std::is_copy_constructible_v<VAO> && std::is_copy_assignable_v<VAO>);
static_assert(std::is_copy_constructible_v<UBO> && std::is_copy_assignable_v<UBO>);

namespace {

// The shared-count wrappers run through the same lifetime cases.
struct VaoKind {
  using Type = VAO;
  static VAO make() { return VAO(); }
  static bool alive(unsigned name) { return glIsVertexArray(name) == GL_TRUE; }
  static std::map<unsigned, unsigned>& counts() { return VAO::handler_count; }
};
struct BoKind {
  using Type = BO;
  static BO make() { return BO(VERTEX); }
  static bool alive(unsigned name) { return glIsBuffer(name) == GL_TRUE; }
  static std::map<unsigned, unsigned>& counts() { return BO::handler_count; }
};
// Uniform buffers count their holders in the buffers' map: a copy held by a pass shares it.
struct UboKind {
  using Type = UBO;
  // 16 bytes at binding point 5. The size and point play no part in the lifetime cases.
  static UBO make() { return UBO(16, 5); }
  static bool alive(unsigned name) { return glIsBuffer(name) == GL_TRUE; }
  static std::map<unsigned, unsigned>& counts() { return BO::handler_count; }
};

template <typename Kind>
class BuffersSharedHandleTest : public GLTest {
 protected:
  using Obj = typename Kind::Type;
  // Looks the name up with find, because operator[] would insert a zero entry and make a later
  // hasEntry report true for a deleted object.
  static unsigned count(unsigned name) {
    auto it = Kind::counts().find(name);
    return it == Kind::counts().end() ? 0u : it->second;
  }
  static bool hasEntry(unsigned name) { return Kind::counts().count(name) != 0; }
};
using Kinds = ::testing::Types<VaoKind, BoKind, UboKind>;
TYPED_TEST_SUITE(BuffersSharedHandleTest, Kinds);

TYPED_TEST(BuffersSharedHandleTest, CopyOutlivesOriginalAndLastHolderDeletes) {
  using Obj = typename TestFixture::Obj;
  // Held by pointer so that the original can be destroyed while its copy is still in scope.
  auto* original = new Obj(TypeParam::make());
  const unsigned name = original->getHandler();
  // The base class depends on the type parameter, so its members are found only through this->.
  EXPECT_EQ(this->count(name), 1u);
  {
    Obj copy(*original);
    EXPECT_EQ(copy.getHandler(), name);
    EXPECT_EQ(this->count(name), 2u);
    delete original;  // the copy keeps the object alive
    EXPECT_TRUE(TypeParam::alive(name));
    EXPECT_EQ(this->count(name), 1u);
  }
  // The count went 1, 2, 1 and now 0. The map entry must be gone too, not left at zero, since GL
  // may hand the same name out again.
  EXPECT_FALSE(TypeParam::alive(name));
  EXPECT_FALSE(this->hasEntry(name));
}

TYPED_TEST(BuffersSharedHandleTest, Assignment) {
  using Obj = typename TestFixture::Obj;
  // Self-assignment must not release first (which would delete the only object).
  {
    Obj a = TypeParam::make();
    const unsigned name = a.getHandler();
    Obj& self = a;
    a = self;
    EXPECT_TRUE(TypeParam::alive(name));
    EXPECT_EQ(this->count(name), 1u);
  }
  // Assigning over the last holder deletes its old object; the source gains a holder.
  {
    Obj a = TypeParam::make();
    Obj b = TypeParam::make();
    // Both names are saved before the assignment, because afterwards no wrapper holds the old one.
    const unsigned old = a.getHandler(), shared = b.getHandler();
    a = b;
    EXPECT_FALSE(TypeParam::alive(old));
    EXPECT_FALSE(this->hasEntry(old));
    EXPECT_EQ(a.getHandler(), shared);
    EXPECT_EQ(this->count(shared), 2u);
  }
  // Two holders of one object: counts untouched; the old object of a survives its copy.
  {
    Obj a = TypeParam::make();
    Obj keep(a);
    Obj b(a);
    a = b;
    // The holders are a, keep and b. Assigning b to a releases and takes the same name, so the
    // count stays 3; assigning other then drops it to 2 and raises other's from 1 to 2.
    EXPECT_EQ(this->count(a.getHandler()), 3u);
    Obj other = TypeParam::make();
    a = other;
    EXPECT_TRUE(TypeParam::alive(keep.getHandler()));
    EXPECT_EQ(this->count(keep.getHandler()), 2u);
    EXPECT_EQ(this->count(other.getHandler()), 2u);
  }
}

class BuffersTest : public GLTest {};

// Reads whatever buffer is bound to target, so the caller must have the right one bound and ask
// for no more bytes than its store holds.
std::vector<unsigned char> bufferBytes(GLenum target, int size) {
  std::vector<unsigned char> bytes(size);
  glGetBufferSubData(target, 0, size, bytes.data());
  return bytes;
}

TEST_F(BuffersTest, ConstructorsLeaveTheNewObjectBound) {
  VAO vao;
  EXPECT_EQ(getInt(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(vao.getHandler()));

  BO vertices(VERTEX);
  EXPECT_EQ(getInt(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(vertices.getHandler()));
  // Starts at -1 so that a 0 can only have come from the query.
  GLint size = -1;
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  EXPECT_EQ(size, 0) << "BO(type) allocates no storage";

  // A mesh relies on this: the element buffer made after its VAO is recorded in the VAO.
  BO elements(ELEMENT);
  // The element buffer binding is part of the vertex array's state. Unbinding the array first
  // means the name read after use() was restored from it, not left over from the constructor.
  VAO::disable();
  EXPECT_EQ(getInt(GL_VERTEX_ARRAY_BINDING), 0);
  vao.use();
  EXPECT_EQ(getInt(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(elements.getHandler()));
  VAO::disable();
}

TEST_F(BuffersTest, DataIsUploadedStaticAndLoadRespecifiesTheStore) {
  const unsigned char data[6] = {1, 2, 3, 4, 5, 6};
  BO buffer(VERTEX, data, sizeof data);
  GLint usage = 0, size = 0;
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  EXPECT_EQ(usage, GL_STATIC_DRAW);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(bufferBytes(GL_ARRAY_BUFFER, 6), std::vector<unsigned char>(data, data + 6));

  // load binds the buffer itself before re-specifying it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Shorter than the first upload on purpose: a size of 3 afterwards shows that the store was
  // replaced, where overwriting in place would have left it at 6.
  const unsigned char more[3] = {9, 8, 7};
  buffer.load(more, sizeof more, GL_DYNAMIC_DRAW);
  EXPECT_EQ(getInt(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer.getHandler()));
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  EXPECT_EQ(usage, GL_DYNAMIC_DRAW);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(bufferBytes(GL_ARRAY_BUFFER, 3), std::vector<unsigned char>(more, more + 3));
}

TEST_F(BuffersTest, UniformBufferServesItsBindingPoint) {
  struct Case {
    bool withData;
    int size, binding;
  };
  // Rows: the size-only and the data constructors, at distinct binding points.
  const Case cases[] = {{false, 140, 0}, {true, 48, 1}, {false, 800, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding);
    std::vector<unsigned char> data(c.size);
    // A multiplier of 7 gives each of the 48 uploaded bytes a different value (byte 47 is 329 -
    // 256 = 73), so shifted data would not compare equal.
    for (int i = 0; i < c.size; ++i) data[i] = static_cast<unsigned char>(i * 7);
    UBO ubo = c.withData ? UBO(data.data(), c.size, c.binding) : UBO(c.size, c.binding);
    EXPECT_EQ(ubo.getType(), UNIFORM);
    EXPECT_EQ(getInt(GL_UNIFORM_BUFFER_BINDING), static_cast<GLint>(ubo.getHandler()));
    GLint indexed = 0, size = 0, usage = 0;
    // The indexed binding is separate from the general one checked above, and it is the one a
    // shader's uniform block reads.
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, c.binding, &indexed);
    EXPECT_EQ(indexed, static_cast<GLint>(ubo.getHandler()));
    glGetBufferParameteriv(GL_UNIFORM_BUFFER, GL_BUFFER_SIZE, &size);
    glGetBufferParameteriv(GL_UNIFORM_BUFFER, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(usage, GL_STATIC_DRAW);
    if (c.withData) {
      EXPECT_EQ(bufferBytes(GL_UNIFORM_BUFFER, c.size), data);
    }
  }
  UBO moved(16, 2);
  moved.rebind(3);
  GLint indexed = 0;
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &indexed);
  EXPECT_EQ(indexed, static_cast<GLint>(moved.getHandler()));
}

TEST_F(BuffersTest, LoadSubReplacesOnlyItsByteRange) {
  unsigned char initial[16];
  for (int i = 0; i < 16; ++i) initial[i] = static_cast<unsigned char>(i);
  UBO ubo(initial, sizeof initial, 0);
  UBO other(16, 1);  // leaves another buffer bound: loadSub must bind its own
  const unsigned char patch[4] = {200, 201, 202, 203};
  ubo.loadSub(patch, 4, 8);  // data, size, offset
  // Bytes 8 to 11 take the patch, while 0 to 7 and 12 to 15 keep their initial values. The
  // read-back also depends on loadSub leaving ubo bound in place of other.
  std::vector<unsigned char> expected(initial, initial + 16);
  std::memcpy(&expected[8], patch, 4);
  EXPECT_EQ(bufferBytes(GL_UNIFORM_BUFFER, 16), expected);
}

TEST_F(BuffersTest, FramebufferDrawBuffersAndLifetime) {
  unsigned attachments[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  // Declared outside the block so the name can still be queried once the wrapper is destroyed.
  unsigned name = 0;
  {
    FBO gbuffer(attachments, 2);
    name = gbuffer.getHandler();
    EXPECT_EQ(getInt(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(name));
    EXPECT_EQ(getInt(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(name));
    EXPECT_EQ(getInt(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(getInt(GL_DRAW_BUFFER1), GL_COLOR_ATTACHMENT1);

    // Depth-only target: no colour draw buffer at all.
    FBO depthOnly(nullptr, 0);
    EXPECT_EQ(getInt(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(depthOnly.getHandler()));
    EXPECT_EQ(getInt(GL_DRAW_BUFFER0), GL_NONE);

    // Only the read half moves to gbuffer; drawing stays on depthOnly, which was constructed last.
    gbuffer.use(GL_READ_FRAMEBUFFER);
    EXPECT_EQ(getInt(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(name));
    EXPECT_EQ(getInt(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(depthOnly.getHandler()));
    FBO::useDefault(GL_FRAMEBUFFER);
    EXPECT_EQ(getInt(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(getInt(GL_READ_FRAMEBUFFER_BINDING), 0);
    // Unbinding does not delete. This also shows the query answers true for a live name, which
    // gives the false after the block its meaning.
    EXPECT_TRUE(glIsFramebuffer(name));
  }
  EXPECT_FALSE(glIsFramebuffer(name));
}

TEST_F(BuffersTest, RenderbufferAttachesToWhicheverFramebufferIsBound) {
  FBO first(nullptr, 0);
  FBO second(nullptr, 0);  // now bound
  unsigned rboName = 0;
  {
    RBO depth(64, 32, GL_DEPTH_COMPONENT24);
    rboName = depth.getHandler();
    EXPECT_EQ(getInt(GL_RENDERBUFFER_BINDING), static_cast<GLint>(rboName));
    GLint width = 0, height = 0, format = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(format, GL_DEPTH_COMPONENT24);

    // Called on first while second is bound: the attachment goes to the bound framebuffer, not to
    // the object the method is called on. Callers must bind the target before attaching.
    first.assignRenderBuffer(depth.getHandler(), GL_DEPTH_ATTACHMENT);
    GLint onFirst = -1, onSecond = -1;
    // The named queries inspect both framebuffers without changing the binding under test. An
    // attachment point with nothing on it reports name 0.
    glGetNamedFramebufferAttachmentParameteriv(first.getHandler(), GL_DEPTH_ATTACHMENT,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &onFirst);
    glGetNamedFramebufferAttachmentParameteriv(second.getHandler(), GL_DEPTH_ATTACHMENT,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &onSecond);
    EXPECT_EQ(onFirst, 0);
    EXPECT_EQ(onSecond, static_cast<GLint>(rboName));
  }
  EXPECT_FALSE(glIsRenderbuffer(rboName));
  FBO::useDefault(GL_FRAMEBUFFER);
}

}  // namespace
