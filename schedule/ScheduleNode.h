// CScheduleNode: an entry in the editor's doubly linked list, and the list's operations.
//
// A list is known by its first node, the head; an empty list has no head (null). Positions
// count from 0 at the head. Every link is mirrored: a node's successor links back to it.
// Each node owns its successor, so deleting the head frees the whole list. Every walk and the
// freeing of a tail iterate, so a list of any length needs no more stack than a short one.
#pragma once
#include "schedule/ScheduleEntry.h"

class CScheduleNode : public CScheduleEntry {
 public:
  CScheduleNode* m_next;  // owned; null for the last node
  CScheduleNode* m_prev;  // null for the first node

  // A node holding ParseArguments of arguments, with no successor and no predecessor.
  explicit CScheduleNode(LPCWSTR arguments = nullptr);
  // Frees the whole tail (each node exactly once), then this node. A predecessor that still
  // links to this node is left as the last node of what remains.
  ~CScheduleNode() override;

  // A copy would share the owned tail.
  CScheduleNode(const CScheduleNode&) = delete;
  CScheduleNode& operator=(const CScheduleNode&) = delete;
};

// Creates an empty node and links it after the last node of head's list; with no head the new
// node stands alone and is the head the caller records. Any node of the list serves as head:
// passing the last node appends without a walk. Returns the new node, or null with the list
// unchanged when no memory is left.
CScheduleNode* AppendEntry(CScheduleNode* head);

// Unlinks node from its list and frees it alone. Returns the list's head afterwards: null when
// the list is now empty, and null (doing nothing) for a null node.
CScheduleNode* RemoveEntry(CScheduleNode* node);

// The node at a 0-based position from head; null when the list is shorter or head is null.
// A position of 0 or less gives the head.
CScheduleNode* EntryAt(CScheduleNode* head, int position);

// The number of predecessors of node; -1 for a null node.
int IndexOf(const CScheduleNode* node);

// The last node reached by following successors from node, or the first reached by following
// predecessors; node itself when it has no link that way, and null for a null node.
CScheduleNode* LastEntry(CScheduleNode* node);
CScheduleNode* FirstEntry(CScheduleNode* node);
