#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/tables/value.h"

namespace kx::tables {

// One field of a key in comparable form: numbers (also dates, times and
// logicals) as doubles, texts without trailing blanks. Nulls sort first,
// then numbers, then texts (by bytes).
struct KeyPart {
  enum class Kind : uint8_t { Null, Number, Text };
  Kind kind = Kind::Null;
  double number = 0;
  std::string text;
};

using Key = std::vector<KeyPart>;

// A value as a key part of a field of the given kind: a record's own value,
// a master's value or a FindKey argument, converted to the field's kind.
KeyPart ToKeyPart(const Value& v, FieldKind kind);
bool SameKeyPart(const KeyPart& a, const KeyPart& b);

// The keys of a table's records over the same fields, kept compactly: 16
// bytes per field and record, the texts in one pool. Rows are numbered as
// added; an order is a list of rows (an empty order is the rows as added).
class RecordKeys {
 public:
  explicit RecordKeys(size_t stride = 0) : m_stride(stride) {}

  size_t Stride() const { return m_stride; }
  size_t Rows() const { return m_stride == 0 ? 0 : m_parts.size() / m_stride; }
  void Reserve(size_t rows) { m_parts.reserve(rows * m_stride); }
  // Appends a part; a row is complete after Stride() parts.
  void Add(const KeyPart& part);

  // Compares the first `parts` fields of two rows, or of a row and a key
  // (the key's size of them): <0, 0, >0.
  int Compare(size_t a, size_t b, size_t parts) const;
  int Compare(size_t row, const Key& key) const;
  bool Less(size_t a, size_t b) const { return Compare(a, b, m_stride) < 0; }

  // Rows keep their texts; row i becomes the old row order[i].
  void Reorder(const std::vector<uint32_t>& order);

  // The rows sorted stably by their first `parts` fields; empty when they
  // already are in that order.
  std::vector<uint32_t> OrderBy(size_t parts) const;

  // Positions [first, last) within `order` (see OrderBy) of the rows whose
  // first fields equal the key.
  std::pair<size_t, size_t> EqualRange(const std::vector<uint32_t>& order, const Key& key) const;

 private:
  struct Stored {
    uint64_t value = 0;  // a number's bits, or a text's place in the pool
    uint32_t size = 0;   // a text's length
    KeyPart::Kind kind = KeyPart::Kind::Null;
  };
  struct View {
    KeyPart::Kind kind;
    double number;
    std::string_view text;
  };
  View ViewOf(size_t row, size_t part) const;

  size_t m_stride;
  std::vector<Stored> m_parts;
  std::string m_text;
};

}  // namespace kx::tables
