// Collections of the class library: CList.
#pragma once

#include <cstddef>

#include "wintypes.h"

// An empty type that only gives positions a distinct pointer type. List nodes derive from it, so a
// POSITION is a node address.
struct __POSITION {};
typedef __POSITION* POSITION;

// A doubly linked list. The block size is taken for the class library's interface;
// nodes are allocated one at a time.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CList {
  struct Node : __POSITION {
    Node* next = nullptr;
    Node* prev = nullptr;
    TYPE data{};
  };

 public:
  explicit CList(INT_PTR /*block_size*/ = 10) {}
  ~CList() { RemoveAll(); }
  CList(const CList&) = delete;
  CList& operator=(const CList&) = delete;

  INT_PTR GetCount() const { return count_; }
  INT_PTR GetSize() const { return count_; }
  BOOL IsEmpty() const { return count_ == 0; }

  // The list must not be empty: head_ and tail_ are null then, and these dereference them.
  TYPE& GetHead() { return head_->data; }
  const TYPE& GetHead() const { return head_->data; }
  TYPE& GetTail() { return tail_->data; }
  const TYPE& GetTail() const { return tail_->data; }

  POSITION AddTail(ARG_TYPE value) {
    Node* n = new Node;
    n->data = value;
    n->prev = tail_;
    if (tail_) tail_->next = n; else head_ = n;
    tail_ = n;
    ++count_;
    return n;
  }
  // Requires a non-empty list, and copies the value out before the node is deleted.
  TYPE RemoveHead() {
    Node* n = head_;
    TYPE value = n->data;
    RemoveAt(n);
    return value;
  }
  // pos must be a node of this list. The node is deleted, so pos and every copy of it are invalid
  // afterwards.
  void RemoveAt(POSITION pos) {
    Node* n = static_cast<Node*>(pos);
    if (n->prev) n->prev->next = n->next; else head_ = n->next;
    if (n->next) n->next->prev = n->prev; else tail_ = n->prev;
    delete n;
    --count_;
  }
  void RemoveAll() {
    while (head_) {
      Node* next = head_->next;
      delete head_;
      head_ = next;
    }
    tail_ = nullptr;
    count_ = 0;
  }

  // Returns the element at pos and moves pos to the next node; a loop ends when pos becomes null
  // after the tail.
  TYPE& GetNext(POSITION& pos) {
    Node* n = static_cast<Node*>(pos);
    pos = n->next;
    return n->data;
  }
  const TYPE& GetNext(POSITION& pos) const {
    Node* n = static_cast<Node*>(pos);
    pos = n->next;
    return n->data;
  }
  TYPE& GetAt(POSITION pos) { return static_cast<Node*>(pos)->data; }
  const TYPE& GetAt(POSITION pos) const { return static_cast<Node*>(pos)->data; }
  void SetAt(POSITION pos, ARG_TYPE value) { static_cast<Node*>(pos)->data = value; }
  // Compares with operator==, starting at the node after after, or at the head when after is null.
  // Returns null when nothing matches.
  POSITION Find(ARG_TYPE value, POSITION after = nullptr) const {
    Node* n = after ? static_cast<Node*>(after)->next : head_;
    for (; n; n = n->next)
      if (n->data == value) return n;
    return nullptr;
  }

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  INT_PTR count_ = 0;
};
