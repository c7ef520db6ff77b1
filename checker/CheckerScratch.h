// Working storage a checker keeps between checks, so that checking a
// statement allocates nothing once the checker has warmed up: text buffers
// for the checks that rewrite their own copy of a text, the table of call
// and group answers (checker/CheckMemo.h) and a key for table lookups.
//
// None of it is part of a checker's value: a copied checker starts with
// empty storage of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checker/ErrorWrites.h"
#include "common/CString.h"
#include "common/TextHash.h"
#include "common/TextScan.h"

// A text a check rewrites in place: a buffer of code units whose length
// changes without filling or checking what is already there, as the checks
// write every unit they keep. The names follow std::u16string, so that a walk
// can be written once for both.
class CTextBuffer {
 public:
  CTextBuffer() = default;
  CTextBuffer(const CTextBuffer&) = delete;
  CTextBuffer& operator=(const CTextBuffer&) = delete;

  char16_t* data() { return m_data.get(); }
  const char16_t* data() const { return m_data.get(); }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  size_t capacity() const { return m_capacity; }
  char16_t& operator[](size_t i) { return m_data[i]; }
  char16_t operator[](size_t i) const { return m_data[i]; }
  char16_t* begin() { return m_data.get(); }
  char16_t* end() { return m_data.get() + m_size; }
  operator std::u16string_view() const { return {m_data.get(), m_size}; }

  void clear() { m_size = 0; }
  void assign(const char16_t* text, size_t length) {
    m_size = 0;
    append(text, length);
  }
  // The first length units are kept; units added are left unset.
  void resize(size_t length) {
    if (length > m_capacity) Grow(length);
    m_size = length;
  }
  void append(const char16_t* text, size_t length) {
    if (m_size + length > m_capacity) Grow(m_size + length);
    if (length != 0) std::memcpy(m_data.get() + m_size, text, length * sizeof(char16_t));
    m_size += length;
  }
  void Release() {
    m_data.reset();
    m_size = m_capacity = 0;
  }

 private:
  // Room for length units; the first m_size are kept.
  void Grow(size_t length) {
    size_t capacity = m_capacity * 2 > length ? m_capacity * 2 : length;
    if (capacity < 64) capacity = 64;
    std::unique_ptr<char16_t[]> grown(new char16_t[capacity]);
    if (m_size != 0) std::memcpy(grown.get(), m_data.get(), m_size * sizeof(char16_t));
    m_data = std::move(grown);
    m_capacity = capacity;
  }

  std::unique_ptr<char16_t[]> m_data;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// Text buffers handed out in stack order: a check takes one for its own
// copy of a text and gives it back when it returns, and the checks nested
// inside it take the next ones. A buffer never moves while it is held, so
// views into it stay valid for the nested checks.
class CScratchPool {
 public:
  CScratchPool() = default;
  CScratchPool(const CScratchPool&) {}
  CScratchPool& operator=(const CScratchPool&) { return *this; }

  CTextBuffer& Take() {
    if (m_top == m_buffers.size()) m_buffers.push_back(std::make_unique<CTextBuffer>());
    CTextBuffer& buffer = *m_buffers[m_top++];
    buffer.clear();
    return buffer;
  }
  void Give() {
    CTextBuffer& buffer = *m_buffers[--m_top];
    // A buffer that held a very long statement is not kept for the next
    // one. Below that, keeping it saves the next long statement a fresh
    // allocation whose pages are first touched by the check, which costs
    // more than the check's own walks over them.
    if (buffer.capacity() > kKeptCapacity) buffer.Release();
  }

 private:
  static const size_t kKeptCapacity = 512 * 1024;  // code units
  std::vector<std::unique_ptr<CTextBuffer>> m_buffers;
  size_t m_top = 0;
};

// One buffer of the pool, held for a scope.
class CScratchText {
 public:
  explicit CScratchText(CScratchPool& pool) : m_pool(pool), m_text(pool.Take()) {}
  ~CScratchText() { m_pool.Give(); }
  CScratchText(const CScratchText&) = delete;
  CScratchText& operator=(const CScratchText&) = delete;
  CTextBuffer& Text() { return m_text; }

 private:
  CScratchPool& m_pool;
  CTextBuffer& m_text;
};

// The answers of call or group checks by text: open addressing over slots
// that keep the texts in one arena, so that neither a lookup nor an insert
// allocates once the table has grown to the statement's needs.
class CMemoTable {
 public:
  struct Entry {
    int depth = 0;  // nesting depth of the run that made the answer
    bool ok = false;
    CErrorEffect error;  // what the run did to m_strError
    CString stringArgs;  // what the run added to m_strStringArgs
  };

  CMemoTable() = default;
  CMemoTable(const CMemoTable&) = delete;
  CMemoTable& operator=(const CMemoTable&) = delete;

  static uint64_t Hash(std::u16string_view text) noexcept { return texthash::Hash(text); }

  Entry* Find(std::u16string_view text, uint64_t hash) {
    if (m_count == 0) return nullptr;
    for (size_t i = static_cast<size_t>(hash) & m_mask;; i = (i + 1) & m_mask) {
      Slot& slot = m_slots[i];
      if (!slot.used) return nullptr;
      if (Holds(slot, text, hash)) return &slot.entry;
    }
  }

  // Inserts the answer for text, or replaces the one already there.
  void Put(std::u16string_view text, uint64_t hash, Entry&& entry) {
    // At most half the slots are used, so a probe always ends.
    if ((m_count + 1) * 2 > m_capacity) Grow();
    size_t i = static_cast<size_t>(hash) & m_mask;
    for (; m_slots[i].used; i = (i + 1) & m_mask) {
      if (Holds(m_slots[i], text, hash)) {
        m_slots[i].entry = std::move(entry);
        return;
      }
    }
    Slot& slot = m_slots[i];
    slot.used = true;
    slot.hash = hash;
    slot.offset = m_arena.size();
    slot.length = text.size();
    m_arena.append(text.data(), text.size());
    slot.entry = std::move(entry);
    m_used[m_count++] = i;
  }

  void Clear() {
    for (size_t k = 0; k < m_count; ++k) {
      Slot& slot = m_slots[m_used[k]];
      slot.used = false;
      slot.entry.error.Clear();
      slot.entry.stringArgs.Empty();
    }
    m_count = 0;
    m_arena.clear();
    // What a long statement needed is not kept for the next one.
    if (m_capacity > kKeptSlots) {
      m_slots.reset();
      m_used.reset();
      m_capacity = 0;
      m_mask = 0;
    }
    if (m_arena.capacity() > kKeptArena) m_arena.Release();
  }

 private:
  struct Slot {
    bool used = false;
    uint64_t hash = 0;
    size_t offset = 0;
    size_t length = 0;
    Entry entry;
  };
  static const size_t kKeptSlots = 1024;
  static const size_t kKeptArena = 64 * 1024;

  bool Holds(const Slot& slot, std::u16string_view text, uint64_t hash) const {
    return slot.hash == hash && textscan::Equal(std::u16string_view(m_arena.data() + slot.offset, slot.length), text);
  }

  void Grow() {
    const size_t capacity = m_capacity == 0 ? 16 : m_capacity * 2;
    std::unique_ptr<Slot[]> slots(new Slot[capacity]);
    std::unique_ptr<size_t[]> used(new size_t[capacity / 2]);
    const size_t mask = capacity - 1;
    for (size_t k = 0; k < m_count; ++k) {
      Slot& slot = m_slots[m_used[k]];
      size_t i = static_cast<size_t>(slot.hash) & mask;
      while (slots[i].used) i = (i + 1) & mask;
      slots[i] = std::move(slot);
      used[k] = i;
    }
    m_slots = std::move(slots);
    m_used = std::move(used);
    m_capacity = capacity;
    m_mask = mask;
  }

  std::unique_ptr<Slot[]> m_slots;   // m_capacity of them, a power of two
  std::unique_ptr<size_t[]> m_used;  // the used slots, in the order filled
  size_t m_count = 0;
  size_t m_capacity = 0;
  size_t m_mask = 0;
  CTextBuffer m_arena;
};

// Everything above, as one member of the checker.
struct CCheckerScratch {
  CScratchPool texts;
  CMemoTable callMemo;
  CMemoTable groupMemo;
  int memoScope = 0;
  // What each memoised run still running has done to m_strError, the
  // innermost last.
  std::vector<CErrorEffect> recordings;
  size_t recording = 0;         // how many of them are in use
  std::vector<int> openParens;  // BlankGroupingParentheses
  CString lookupKey;            // exact-name lookups of a view

  CCheckerScratch() = default;
  CCheckerScratch(const CCheckerScratch&) {}
  CCheckerScratch& operator=(const CCheckerScratch&) { return *this; }
};
