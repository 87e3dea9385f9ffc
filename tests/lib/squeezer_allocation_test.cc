// A squeeze context allocates its work once: squeezes through it allocate
// nothing, where each vorn_squeeze allocates its own. The process's malloc
// family is counted here (the library's calls reach it through its PLT).
#include <gtest/gtest.h>
#include <vorn.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

extern "C" {
void* malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, size_t alignment, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  *p = __libc_memalign(alignment, size);
  return *p ? 0 : 12;  // ENOMEM
}
}

namespace {

TEST(SqueezeContext, SqueezesThroughItAllocateNothing) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 200; ++i)
    inputs.push_back(std::string(static_cast<std::size_t>(i * 37 % 5000), 'a' + i % 26) + "text of file " +
                     std::to_string(i) + "\n");
  std::vector<char> out(vorn_squeeze_bound(6000, 16));
  size_t size = 0;

  vorn_squeezer* s = vorn_squeezer_new();
  ASSERT_NE(s, nullptr);
  const long before = g_allocations.load();
  for (const std::string& in : inputs)
    ASSERT_EQ(vorn_squeezer_squeeze(s, in.data(), in.size(), "FILE.TXT", nullptr, out.data(), out.size(), &size),
              VORN_OK);
  EXPECT_EQ(g_allocations.load() - before, 0);
  vorn_squeezer_free(s);

  // The seam is sound: the plain call is seen to allocate.
  const long plain = g_allocations.load();
  ASSERT_EQ(vorn_squeeze("x", 1, "FILE.TXT", nullptr, out.data(), out.size(), &size), VORN_OK);
  EXPECT_GT(g_allocations.load() - plain, 0);
}

}  // namespace
