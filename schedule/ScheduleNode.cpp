// The schedule list: node ownership and the list operations.
#include "schedule/ScheduleNode.h"

#include <new>

// Keeps schedule entries in a doubly linked list that has no object of its own: callers hold a
// node and the functions walk from it. Ownership runs along m_next, so the destructor frees
// everything after a node, and RemoveEntry must cut a node loose before deleting it.
CScheduleNode::CScheduleNode(LPCWSTR arguments)
    : CScheduleEntry(arguments), m_next(nullptr), m_prev(nullptr) {}

CScheduleNode::~CScheduleNode() {
  // Keeps the predecessor from pointing at freed memory when a node is deleted in mid-list.
  if (m_prev != nullptr && m_prev->m_next == this) {
    m_prev->m_next = nullptr;
  }
  // Detach each node before deleting it, so its own destructor finds no tail and no
  // predecessor: the tail is freed in a loop, not by recursion.
  CScheduleNode* tail = m_next;
  m_next = nullptr;
  while (tail != nullptr) {
    CScheduleNode* after = tail->m_next;
    tail->m_next = nullptr;
    tail->m_prev = nullptr;
    delete tail;
    tail = after;
  }
}

CScheduleNode* AppendEntry(CScheduleNode* head) {
  CScheduleNode* node = new (std::nothrow) CScheduleNode();
  if (node == nullptr || head == nullptr) {
    return node;
  }
  CScheduleNode* last = LastEntry(head);
  node->m_prev = last;
  last->m_next = node;
  return node;
}

CScheduleNode* RemoveEntry(CScheduleNode* node) {
  if (node == nullptr) {
    return nullptr;
  }
  // Found before the links change. For A, B, C, removing B walks back from A and gives A; removing
  // A gives its successor B.
  CScheduleNode* head = node->m_prev != nullptr ? FirstEntry(node->m_prev) : node->m_next;
  if (node->m_prev != nullptr) {
    node->m_prev->m_next = node->m_next;
  }
  if (node->m_next != nullptr) {
    node->m_next->m_prev = node->m_prev;
  }
  // With m_next still set, the destructor would free the rest of the list too.
  node->m_next = nullptr;
  node->m_prev = nullptr;
  delete node;
  return head;
}

CScheduleNode* EntryAt(CScheduleNode* head, int position) {
  CScheduleNode* node = head;
  for (int i = 0; i < position && node != nullptr; ++i) {
    node = node->m_next;
  }
  return node;
}

int IndexOf(const CScheduleNode* node) {
  if (node == nullptr) {
    return -1;
  }
  int index = 0;
  for (const CScheduleNode* p = node->m_prev; p != nullptr; p = p->m_prev) {
    ++index;
  }
  return index;
}

CScheduleNode* LastEntry(CScheduleNode* node) {
  if (node == nullptr) {
    return nullptr;
  }
  while (node->m_next != nullptr) {
    node = node->m_next;
  }
  return node;
}

CScheduleNode* FirstEntry(CScheduleNode* node) {
  if (node == nullptr) {
    return nullptr;
  }
  while (node->m_prev != nullptr) {
    node = node->m_prev;
  }
  return node;
}
