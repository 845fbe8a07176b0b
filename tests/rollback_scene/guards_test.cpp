// The robustness guards over synthetic host records: a double release of a heap block is
// skipped and logged (30 lines at most), a render object is unlinked wherever it
// stands, a court break runs only for an object the stage scene holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rollback/objects/heap/host_heaps.h"
#include "rollback/scene/host_guards.h"
#include "scene_fixture.h"
#include "tests/rollback/test_log.h"
#include "tests/rollback_loop/host_code.h"

namespace vesk::rollback {
namespace {

uint32_t Host32(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

// An allocator whose blocks carry an 8-byte header {link, size}: the header's size at
// +0x0C, its active word at +0x10.
constexpr uint32_t kAllocator = kRecords + 0x100;
constexpr uint32_t kAllocatorHeaderSize = 0x0C;
constexpr uint32_t kAllocatorActive = 0x10;
constexpr uint32_t kHeaderSizeWord = 4;
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kPrevious = kRecords + 0x1000;
constexpr uint32_t kHeader = kPrevious + 0x48;
constexpr uint32_t kBlock = kHeader + kHeaderSize;
constexpr uint32_t kCallSite = 0x123450;
constexpr uint32_t kStack = 0x21FE000;

class HostGuards : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    test::WriteHostU32(kAllocator + kAllocatorHeaderSize, kHeaderSize);
    test::WriteHostU32(kAllocator + kAllocatorActive, 1);
    // The block before ends where this header starts: 0x48 = 0x40 of its size + 8.
    Header(kPrevious, 0, static_cast<uint32_t>(-0x40));
    HostHeapCount.store(0);
    for (auto& heap : HostHeaps) heap.store(0);
  }
  void Header(uint32_t at, uint32_t link, uint32_t size) {
    test::WriteHostU32(at, link);
    test::WriteHostU32(at + kHeaderSizeWord, size);
  }
  uint32_t Release(uint32_t block) { return DoubleFreeFilter(Host32(kAllocator), block, HostAt(kStack)); }
};

TEST_F(HostGuards, DoubleReleases) {
  struct Case {
    const char* what;
    uint32_t link;
    uint32_t size;
    uint32_t skip;
  };
  const Case cases[] = {
      {"live, linked to the block before", Host32(kPrevious), static_cast<uint32_t>(-0x20), 0},
      {"live, first block", 0, static_cast<uint32_t>(-0x20), 0},
      {"released: size not negative", Host32(kPrevious), 0x20, 1},
      {"released: size 0", 0, 0, 1},
      {"link does not end at the header", Host32(kPrevious + 0x10), static_cast<uint32_t>(-0x20), 1},
  };
  for (const Case& c : cases) {
    Header(kHeader, c.link, c.size);
    EXPECT_EQ(Release(Host32(kBlock)), c.skip) << c.what;
  }
  // An allocator without headers, a null block, an allocator that cannot be read, a
  // link that cannot be read: the release goes on.
  Header(kHeader, 0, 0x20);
  test::WriteHostU32(kAllocator + kAllocatorActive, 0);
  EXPECT_EQ(Release(Host32(kBlock)), 0u);
  test::WriteHostU32(kAllocator + kAllocatorActive, 1);
  EXPECT_EQ(Release(0), 0u);
  EXPECT_EQ(DoubleFreeFilter(0x10, Host32(kBlock), HostAt(kStack)), 0u);
  Header(kHeader, 0x10, static_cast<uint32_t>(-0x20));
  EXPECT_EQ(Release(Host32(kBlock)), 0u);
}

TEST_F(HostGuards, AllocatorsAreListedOnce) {
  Header(kHeader, 0, static_cast<uint32_t>(-0x20));
  Release(Host32(kBlock));
  Release(Host32(kBlock));
  DoubleFreeFilter(0x10, Host32(kBlock), 0);
  DoubleFreeFilter(Host32(kAllocator), 0, 0);  // a null block notes nothing
  EXPECT_EQ(HostHeapCount.load(), 2u);
  EXPECT_EQ(HostHeaps[0].load(), Host32(kAllocator));
  EXPECT_EQ(HostHeaps[1].load(), 0x10u);
  // The list keeps the first 16.
  for (uint32_t i = 0; i < 20; ++i) DoubleFreeFilter(0x100 + i, Host32(kBlock), 0);
  EXPECT_EQ(HostHeapCount.load(), 16u);
  EXPECT_EQ(HostHeaps[15].load(), 0x100u + 13);
}

TEST_F(HostGuards, DoubleReleasesAreLoggedThirtyTimes) {
  TestLog log;
  DoubleReleaseCount.store(0);
  std::memset(test::Host(kStack), 0, 0x1000);
  test::WriteHost(kCallSite, {0xE8, 0, 0, 0, 0});
  test::WriteHostU32(kStack + 4, Host32(kCallSite + 5));
  Header(kHeader, 0, 0x20);
  CurrentFrame = 77;
  Resimulating = 1;
  EXPECT_EQ(Release(Host32(kBlock)), 1u);
  Resimulating = 0;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Release(Host32(kBlock)), 1u);
  FlushLog(0);
  const std::string text = log.Text();
  EXPECT_NE(text.find("TAS : double liberation IGNOREE (taille 32, image 77, recalcul) ; pile : game+123455\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Count(text, "TAS : double liberation IGNOREE (taille 32, image 77, normal) ; pile : game+123455\n"),
            kDoubleReleaseLines - 1);
  EXPECT_EQ(Count(text, "TAS : "), kDoubleReleaseLines);
}

// Render objects: the head cell and three nodes linked through +4.
constexpr uint32_t kNodes[] = {kRecords + 0x2000, kRecords + 0x2100, kRecords + 0x2200};

class RenderStack : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    head_ = test::ReadHostU32(kGameRenderStackHead);
    test::WriteHostU32(kGameRenderStackHead, Host32(kNodes[0]));
    test::WriteHostU32(kNodes[0] + kRenderNext, Host32(kNodes[1]));
    test::WriteHostU32(kNodes[1] + kRenderNext, Host32(kNodes[2]));
    test::WriteHostU32(kNodes[2] + kRenderNext, 0);
  }
  void TearDown() override {
    test::WriteHostU32(kGameRenderStackHead, head_);
    SceneTest::TearDown();
  }
  std::vector<uint32_t> Walk() {
    std::vector<uint32_t> nodes;
    for (uint32_t node = test::ReadHostU32(kGameRenderStackHead); node != 0 && nodes.size() < 8;
         node = test::ReadHostU32(node - static_cast<uint32_t>(HostBase()) + kRenderNext))
      nodes.push_back(node);
    return nodes;
  }
  uint32_t head_ = 0;
};

TEST_F(RenderStack, ObjectInTheMiddleIsUnlinked) {
  RenderStackRemove(Host32(kNodes[1]));
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{Host32(kNodes[0]), Host32(kNodes[2])}));
  EXPECT_EQ(test::ReadHostU32(kNodes[1] + kRenderNext), 0u);
}

TEST_F(RenderStack, HeadAndTail) {
  RenderStackRemove(Host32(kNodes[0]));
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{Host32(kNodes[1]), Host32(kNodes[2])}));
  RenderStackRemove(Host32(kNodes[2]));
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{Host32(kNodes[1])}));
}

TEST_F(RenderStack, AbsentObjectChangesNothing) {
  RenderStackRemove(Host32(kRecords + 0x2300));
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{Host32(kNodes[0]), Host32(kNodes[1]), Host32(kNodes[2])}));
  // A cycle ends after 256 nodes; a node that cannot be read ends the walk.
  test::WriteHostU32(kNodes[2] + kRenderNext, Host32(kNodes[1]));
  RenderStackRemove(Host32(kRecords + 0x2300));
  test::WriteHostU32(kNodes[2] + kRenderNext, 0x10);
  RenderStackRemove(Host32(kRecords + 0x2300));
  EXPECT_EQ(test::ReadHostU32(kNodes[2] + kRenderNext), 0x10u);
}

// The host's court break, standing in at its offset: records each call.
struct CourtCall {
  uintptr_t object;
  uintptr_t second;
  uint32_t index;
};
std::vector<CourtCall> g_courtCalls;
uint32_t CourtBreakStandIn(uintptr_t object, uintptr_t second, uint32_t index) {
  g_courtCalls.push_back({object, second, index});
  return 0x77;
}

constexpr uint32_t kCourtObject = kRecords + 0x3000;
constexpr uint32_t kCourtScene = kRecords + 0x3100;

TEST_F(SceneTest, CourtBreaksOnlyForObjectsOfTheScene) {
  PlantHostFunction(kGameCourtBreak, reinterpret_cast<const void*>(&CourtBreakStandIn));
  struct Case {
    const char* what;
    uint32_t scene;
    uint32_t objects;
    uint32_t count;
    uint32_t index;
    bool applied;
  };
  const uint32_t scene = Host32(kCourtScene);
  const Case cases[] = {
      {"no object", 0, 0, 0, kNoCourtObject, true},
      {"in the scene", scene, 0x1234, 5, 4, true},
      {"index masked", scene, 0x1234, 5, 0x404, true},
      {"past the count", scene, 0x1234, 5, 5, false},
      {"masked past the count", scene, 0x1234, 5, 0x405, false},
      {"no array", scene, 0, 5, 1, false},
      {"count at the limit", scene, 0x1234, 0x1000, 0x3FE, true},
      {"count above the limit", scene, 0x1234, 0x1001, 1, false},
      {"no scene", 0, 0x1234, 5, 1, false},
      {"scene that cannot be read", 0x10, 0x1234, 5, 1, false},
  };
  for (const Case& c : cases) {
    g_courtCalls.clear();
    test::WriteHostU32(kCourtObject, c.scene);
    test::WriteHostU32(kCourtScene + kSceneObjects, c.objects);
    test::WriteHostU32(kCourtScene + kSceneObjectCount, c.count);
    const uint32_t result = CourtBreakGuard(HostAt(kCourtObject), 0x5555, c.index);
    ASSERT_EQ(g_courtCalls.size(), c.applied ? 1u : 0u) << c.what;
    EXPECT_EQ(result, c.applied ? 0x77u : 0u) << c.what;
    if (!c.applied) continue;
    EXPECT_EQ(g_courtCalls[0].object, HostAt(kCourtObject)) << c.what;
    EXPECT_EQ(g_courtCalls[0].second, 0u) << c.what;
    EXPECT_EQ(g_courtCalls[0].index, c.index) << c.what;
  }
  // Called on a null object: only the "no object" index goes through.
  g_courtCalls.clear();
  EXPECT_EQ(CourtBreakGuard(0, 0, 1), 0u);
  EXPECT_TRUE(g_courtCalls.empty());
}

}  // namespace
}  // namespace vesk::rollback
