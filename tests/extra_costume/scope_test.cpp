// Online draws inside render scopes, the pending restore of a scope whose actor changed,
// and the full actor cache.
#include <gtest/gtest.h>

#include <memory>

#include "tests/extra_costume/costume_fixture.h"

namespace vesk::test {
namespace {


class CostumeScopes : public CostumeTest {
 protected:
  // An online draw during which the host made the actor's node block read-only: its end
  // cannot put the bytes back.
  static void DrawUntilTheBlockIsReadOnly(FakeActor& actor, StateCostumes::RenderScope& scope) {
    SetOnline(true);
    ASSERT_TRUE(StateCostumes::BeginRenderScope(actor.Pointer(), scope));
    ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
    actor.ProtectNodes(PAGE_READONLY);
    EXPECT_FALSE(StateCostumes::EndRenderScope(scope));
  }
};

TEST_F(CostumeScopes, OnlineDrawPutsBackExactlyTheSavedBytes) {
  FakeActor actor(destruction_, NativeNodes(40));
  SetOnline(true);
  // Outside a scope the host's block is not touched online.
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), NativeNodes(40));

  StateCostumes::RenderScope scope{};
  StateCostumes::RenderScope second{};
  ASSERT_TRUE(StateCostumes::BeginRenderScope(actor.Pointer(), scope));
  EXPECT_FALSE(StateCostumes::BeginRenderScope(actor.Pointer(), second));
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), Intact());
  // The host's draw changes an op node and another node.
  actor.Node(3) = 0x77;
  actor.Node(20) = 0x66;
  ASSERT_TRUE(StateCostumes::EndRenderScope(scope));
  EXPECT_EQ(actor.Nodes(), With(NativeNodes(40), {{20, 0x66}}));
  EXPECT_FALSE(StateCostumes::EndRenderScope(scope));

  ASSERT_TRUE(StateCostumes::BeginRenderScope(actor.Pointer(), second));
  ASSERT_TRUE(StateCostumes::EndRenderScope(second));
}

TEST_F(CostumeScopes, NoScopeOffline) {
  FakeActor actor(destruction_, NativeNodes(40));
  StateCostumes::RenderScope scope{};
  EXPECT_FALSE(StateCostumes::BeginRenderScope(actor.Pointer(), scope));
  StateCostumes::SetRenderOnlyPredicate(nullptr);
  EXPECT_FALSE(StateCostumes::BeginRenderScope(actor.Pointer(), scope));
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), Intact());
}

TEST_F(CostumeScopes, BytesWrittenOfflineGoBackBeforeTheFirstOnlineDraw) {
  FakeActor actor(destruction_, NativeNodes(40));
  ASSERT_TRUE(StateCostumes::OnConfirmedHit(actor.Pointer()));
  ASSERT_EQ(actor.Nodes(), Broken());

  SetOnline(true);
  StateCostumes::RenderScope scope{};
  ASSERT_TRUE(StateCostumes::BeginRenderScope(actor.Pointer(), scope));
  EXPECT_EQ(actor.Nodes(), NativeNodes(40));
  ASSERT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), Broken());
  ASSERT_TRUE(StateCostumes::EndRenderScope(scope));
  EXPECT_EQ(actor.Nodes(), NativeNodes(40));
}

TEST_F(CostumeScopes, ActorFreedDuringTheDrawDropsThePendingRestore) {
  FakeActor freed(destruction_, NativeNodes(40), 0x100);
  FakeActor other(destruction_, NativeNodes(40), 0x200);
  SetOnline(true);
  StateCostumes::RenderScope scope{};
  ASSERT_TRUE(StateCostumes::BeginRenderScope(freed.Pointer(), scope));
  ASSERT_TRUE(StateCostumes::OnBeforeRender(freed.Pointer()));
  freed.Release();
  EXPECT_FALSE(StateCostumes::EndRenderScope(scope));

  // The next operation of the thread drops the restore instead of writing it.
  EXPECT_TRUE(StateCostumes::OnBeforeRender(other.Pointer()));
  EXPECT_EQ(freed.Nodes(), Intact());
  ASSERT_TRUE(StateCostumes::BeginRenderScope(other.Pointer(), scope));
  ASSERT_TRUE(StateCostumes::EndRenderScope(scope));
}

TEST_F(CostumeScopes, PendingRestoreWaitsForTheSameActor) {
  FakeActor actor(destruction_, NativeNodes(40), 0x100);
  FakeActor other(destruction_, NativeNodes(40), 0x200);
  StateCostumes::RenderScope scope{};
  DrawUntilTheBlockIsReadOnly(actor, scope);

  // Same actor, same node block, not writable now: every state change of this thread waits.
  EXPECT_FALSE(StateCostumes::OnBeforeRender(other.Pointer()));
  EXPECT_FALSE(StateCostumes::BeginRenderScope(other.Pointer(), scope));
  EXPECT_FALSE(StateCostumes::ResetForRound(false));

  actor.ProtectNodes(PAGE_READWRITE);
  EXPECT_TRUE(StateCostumes::OnBeforeRender(other.Pointer()));
  EXPECT_EQ(actor.Nodes(), NativeNodes(40));
}

TEST_F(CostumeScopes, PendingRestoreOfAnotherActorAtTheSameAddressIsDropped) {
  FakeActor actor(destruction_, NativeNodes(40), 0x100);
  StateCostumes::RenderScope scope{};
  DrawUntilTheBlockIsReadOnly(actor, scope);
  // The host reuses the object for another fighter before the block is writable again.
  actor.SetIdentity(0x900, 0x901);
  actor.ProtectNodes(PAGE_READWRITE);
  EXPECT_TRUE(StateCostumes::OnBeforeRender(actor.Pointer()));
  EXPECT_EQ(actor.Nodes(), Intact());
}

class FullCache : public CostumeTest {
 protected:
  void SetUp() override {
    CostumeTest::SetUp();
    for (uint32_t i = 0; i < StateCostumes::kCacheEntries + 1; ++i)
      actors_.push_back(std::make_unique<FakeActor>(destruction_, NativeNodes(40), 0x100 * (i + 1)));
  }
  void* Actor(size_t i) const { return actors_[i]->Pointer(); }
  void DrawFirstSixteen() {
    for (int i = 0; i < StateCostumes::kCacheEntries; ++i) ASSERT_TRUE(StateCostumes::OnBeforeRender(Actor(i)));
  }

  std::vector<std::unique_ptr<FakeActor>> actors_;
};

TEST_F(FullCache, SeventeenthActorGetsTheSafeFormAndNoEventsUntilResetAll) {
  DrawFirstSixteen();
  const size_t last = StateCostumes::kCacheEntries;
  // The safe form writes only the form-0 values that do not need the host's byte.
  actors_[last]->Node(7) = 0x55;
  EXPECT_TRUE(StateCostumes::OnBeforeRender(Actor(last)));
  EXPECT_TRUE(StateCostumes::OnBeforeRender(Actor(last)));
  EXPECT_EQ(actors_[last]->Nodes(), With(Intact(), {{7, 0x55}}));
  EXPECT_EQ(CountLines("StateCostumes cache-full: safe initial form; new events disabled until ResetAll plus "
                       "native flag reinitialization"),
            1u);
  EXPECT_FALSE(StateCostumes::OnConfirmedHit(Actor(last)));
  EXPECT_EQ(actors_[last]->Nodes(), With(Intact(), {{7, 0x55}}));
  EXPECT_TRUE(StateCostumes::OnConfirmedHit(Actor(0)));

  StateCostumes::ResetAll();
  EXPECT_TRUE(StateCostumes::OnConfirmedHit(Actor(last)));
  // Its bytes of the moment are its native bytes now, the safe form's among them.
  EXPECT_EQ(actors_[last]->Nodes(), With(Broken(), {{9, 1}}));
}

TEST_F(FullCache, AFreedActorsSlotIsTakenAgain) {
  DrawFirstSixteen();
  actors_[0]->Release();
  const size_t last = StateCostumes::kCacheEntries;
  EXPECT_TRUE(StateCostumes::OnNewConfirmedHit(Actor(last)));
  EXPECT_EQ(CountLines("cache-full"), 0u);
}

}  // namespace
}  // namespace vesk::test
