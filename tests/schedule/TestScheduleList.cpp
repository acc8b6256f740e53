// The schedule list: linking, unlinking, positions, and freeing a list of any length.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "schedule/ScheduleNode.h"

namespace {

// Owns a list under test and checks every link both ways against the order it should have.
class ScheduleList : public ::testing::Test {
 protected:
  CScheduleNode* m_head = nullptr;
  std::vector<CScheduleNode*> m_nodes;  // in the order they were appended

  ~ScheduleList() override { delete m_head; }

  void Build(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      CScheduleNode* node = AppendEntry(m_head);
      ASSERT_NE(node, nullptr);
      node->m_command[0] = static_cast<WCHAR>(u'0' + i);  // to tell nodes apart in a failure
      if (m_head == nullptr) {
        m_head = node;
      }
      m_nodes.push_back(node);
    }
  }

  // The list from m_head is exactly `expected`, linked both ways, found at each position.
  void ExpectList(const std::vector<CScheduleNode*>& expected) {
    if (expected.empty()) {
      EXPECT_EQ(m_head, nullptr);
      return;
    }
    ASSERT_EQ(m_head, expected.front());
    const int count = static_cast<int>(expected.size());
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(::testing::Message() << "position " << i);
      CScheduleNode* node = expected[i];
      EXPECT_EQ(node->m_prev, i == 0 ? nullptr : expected[i - 1]);
      EXPECT_EQ(node->m_next, i + 1 == count ? nullptr : expected[i + 1]);
      EXPECT_EQ(EntryAt(m_head, i), node);
      EXPECT_EQ(IndexOf(node), i);
      EXPECT_EQ(FirstEntry(node), m_head);
      EXPECT_EQ(LastEntry(node), expected.back());
    }
    EXPECT_EQ(EntryAt(m_head, count), nullptr);
  }

  std::vector<CScheduleNode*> Without(std::vector<std::size_t> removed) const {
    std::vector<CScheduleNode*> rest;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
      bool gone = false;
      for (std::size_t r : removed) {
        gone = gone || r == i;
      }
      if (!gone) {
        rest.push_back(m_nodes[i]);
      }
    }
    return rest;
  }
};

TEST_F(ScheduleList, AppendToNoHeadGivesALoneEmptyNode) {
  m_head = AppendEntry(nullptr);
  ASSERT_NE(m_head, nullptr);
  EXPECT_EQ(m_head->m_next, nullptr);
  EXPECT_EQ(m_head->m_prev, nullptr);
  EXPECT_EQ(m_head->m_days | m_head->m_flags | m_head->m_hour | m_head->m_minute, 0);
  EXPECT_EQ(m_head->m_command[0], 0);
  ExpectList({m_head});
}

TEST_F(ScheduleList, AppendLinksAfterTheLastNode) {
  for (std::size_t count = 1; count <= 4; ++count) {
    SCOPED_TRACE(::testing::Message() << count << " nodes");
    Build(1);
    ExpectList(m_nodes);
  }
}

TEST_F(ScheduleList, AppendFromAnyNodeGoesToTheEnd) {
  Build(3);
  CScheduleNode* added = AppendEntry(m_nodes[1]);
  m_nodes.push_back(added);
  ExpectList(m_nodes);
}

TEST_F(ScheduleList, RemoveOneNode) {
  struct Row {
    const char* label;
    std::size_t count;
    std::size_t removed;
  };
  const Row rows[] = {
      {"the only node: the list is empty", 1, 0},
      {"the head: its successor leads", 4, 0},
      {"the last: its predecessor ends the list", 4, 3},
      {"one in the middle: the others stay in order", 4, 1},
      {"the second of two", 2, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    delete m_head;
    m_head = nullptr;
    m_nodes.clear();
    Build(row.count);
    const std::vector<CScheduleNode*> rest = Without({row.removed});
    m_head = RemoveEntry(m_nodes[row.removed]);
    EXPECT_EQ(m_head, rest.empty() ? nullptr : rest.front());
    ExpectList(rest);
  }
}

TEST_F(ScheduleList, RemoveEveryNodeOneByOne) {
  Build(5);
  std::vector<std::size_t> removed;
  for (std::size_t victim : {2u, 0u, 4u, 3u, 1u}) {
    SCOPED_TRACE(::testing::Message() << "removing node " << victim);
    m_head = RemoveEntry(m_nodes[victim]);
    removed.push_back(victim);
    ExpectList(Without(removed));
  }
  EXPECT_EQ(m_head, nullptr);
}

TEST_F(ScheduleList, PositionsOutsideTheList) {
  Build(3);
  EXPECT_EQ(EntryAt(m_head, 3), nullptr);  // equal to the number of nodes
  EXPECT_EQ(EntryAt(m_head, 1000), nullptr);
  // No selection in the editor's command list is -1, which shows the first entry.
  EXPECT_EQ(EntryAt(m_head, -1), m_head);
  EXPECT_EQ(EntryAt(nullptr, 0), nullptr);
}

TEST_F(ScheduleList, NoNodeGivesNone) {
  EXPECT_EQ(RemoveEntry(nullptr), nullptr);
  EXPECT_EQ(IndexOf(nullptr), -1);
  EXPECT_EQ(FirstEntry(nullptr), nullptr);
  EXPECT_EQ(LastEntry(nullptr), nullptr);
}

// Counts its own destruction, to show what a delete frees.
class CountedNode : public CScheduleNode {
 public:
  explicit CountedNode(int* destroyed) : m_destroyed(destroyed) {}
  ~CountedNode() override { ++*m_destroyed; }

 private:
  int* m_destroyed;
};

std::vector<CScheduleNode*> LinkCounted(int count, int* destroyed) {
  std::vector<CScheduleNode*> nodes;
  for (int i = 0; i < count; ++i) {
    CScheduleNode* node = new CountedNode(destroyed);
    if (!nodes.empty()) {
      node->m_prev = nodes.back();
      nodes.back()->m_next = node;
    }
    nodes.push_back(node);
  }
  return nodes;
}

TEST(ScheduleListOwnership, DeletingTheHeadFreesEveryNodeOnce) {
  for (int count : {1, 2, 7}) {
    SCOPED_TRACE(::testing::Message() << count << " nodes");
    int destroyed = 0;
    std::vector<CScheduleNode*> nodes = LinkCounted(count, &destroyed);
    CScheduleEntry* head = nodes.front();
    delete head;  // through the entry type: the destructor is virtual
    EXPECT_EQ(destroyed, count);
  }
}

TEST(ScheduleListOwnership, RemoveFreesTheNodeAlone) {
  int destroyed = 0;
  std::vector<CScheduleNode*> nodes = LinkCounted(5, &destroyed);
  CScheduleNode* head = RemoveEntry(nodes[2]);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(head, nodes[0]);
  EXPECT_EQ(nodes[1]->m_next, nodes[3]);
  EXPECT_EQ(nodes[3]->m_prev, nodes[1]);
  delete head;
  EXPECT_EQ(destroyed, 5);
}

TEST(ScheduleListOwnership, DeletingAMiddleNodeEndsTheListBeforeIt) {
  int destroyed = 0;
  std::vector<CScheduleNode*> nodes = LinkCounted(5, &destroyed);
  delete nodes[2];
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(nodes[1]->m_next, nullptr);
  EXPECT_EQ(LastEntry(nodes[0]), nodes[1]);
  delete nodes[0];
  EXPECT_EQ(destroyed, 5);
}

// A walk or a tail freed by recursion would overflow the stack here, most surely in the
// sanitizer build with its larger frames.
TEST(ScheduleListLength, AMillionNodesAreBuiltWalkedAndFreed) {
  constexpr int kCount = 1'000'000;
  CScheduleNode* head = AppendEntry(nullptr);
  ASSERT_NE(head, nullptr);
  CScheduleNode* last = head;
  CScheduleNode* middle = nullptr;
  for (int i = 1; i < kCount; ++i) {
    last = AppendEntry(last);  // from the last node: no walk, so building stays linear
    ASSERT_NE(last, nullptr);
    if (i == kCount / 2) {
      middle = last;
    }
  }
  EXPECT_EQ(LastEntry(head), last);
  EXPECT_EQ(FirstEntry(last), head);
  EXPECT_EQ(IndexOf(last), kCount - 1);
  EXPECT_EQ(EntryAt(head, kCount - 1), last);
  EXPECT_EQ(EntryAt(head, kCount), nullptr);
  EXPECT_EQ(RemoveEntry(middle), head);
  EXPECT_EQ(IndexOf(last), kCount - 2);
  delete head;
}

}  // namespace
