#include "platform/tables/table.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/tables/filter.h"
#include "platform/tables/table_file.h"
#include "platform/tables/table_keys.h"

namespace kx::tables {

namespace fs = std::filesystem;

namespace {

const Value& NullValue() {
  static const Value kNull;
  return kNull;
}

}  // namespace

// Everything built from the file for the current properties: the view order
// and, on demand, the keys and the orders of links and of find-by-key.
struct Table::Indexes {
  std::vector<size_t> indexFields;  // named index fields
  std::vector<uint32_t> base;       // record numbers after filter and order

  // Keys of the base records over keyFields, row i for base[i].
  std::vector<size_t> keyFields;
  bool keyFieldsResolved = false;
  RecordKeys keys;
  bool keysBuilt = false;

  // Link groups: the base positions sorted stably by the first linkParts
  // key fields (empty: the base order already is), and their records, so
  // that a group is a run of linkRows (of base when linkOrder is empty).
  size_t linkParts = 0;
  bool linkBuilt = false;
  std::vector<uint32_t> linkOrder, linkRows;
  // Master field indexes, valid for one opening of one master.
  const Table* master = nullptr;
  uint64_t masterSerial = 0;
  std::vector<size_t> masterFields;

  // Find by key: base positions sorted stably by the first findParts key
  // fields (empty: the base order already is).
  size_t findParts = 0;
  bool findBuilt = false;
  std::vector<uint32_t> findOrder;
};

Table::Table(Session& session) : m_session(session) {}

Table::~Table() {
  Close();
  if (m_master) m_master->Detach(this);
  for (Table* detail : m_details) {
    detail->m_master = nullptr;
    if (detail->Active()) detail->Relink();
  }
}

void Table::RequireClosed(const char* what) const {
  if (Active()) throw kx::Error(kx::Format("Tabela %s jest otwarta: nie można zmienić %s", TableName().c_str(), what));
}

void Table::RequireActive() const {
  if (!Active()) throw kx::Error(kx::Format("Tabela %s nie jest otwarta", TableName().c_str()));
}

void Table::SetDatabaseName(fs::path folder) {
  RequireClosed("folderu bazy danych");
  m_databaseName = std::move(folder);
}

void Table::SetTableName(std::string name) {
  RequireClosed("nazwy tabeli");
  m_tableName = std::move(name);
}

std::string Table::TableName() const {
  fs::path name = m_tableName.empty() ? m_filePath : fs::path(m_tableName);
  std::string ext = FoldFieldName(name.extension().string());
  if (ext == ".db" || ext == ".dbf") return name.stem().string();
  return name.filename().string();
}

fs::path Table::ResolvePath() const {
  if (m_tableName.empty()) throw kx::Error("Nie podano nazwy tabeli do otwarcia");
  fs::path name(m_tableName);
  if (!m_databaseName.empty() && name.is_relative()) return m_databaseName / name;
  return name;
}

template <class Revert>
void Table::RebuildOrRevert(Revert revert) {
  if (!Active()) return;
  try {
    Rebuild();
  } catch (...) {
    revert();
    try {
      Rebuild();
    } catch (...) {
    }
    throw;
  }
}

void Table::SetIndexFieldNames(std::string names) {
  if (names == m_indexFieldNames) return;
  std::string old = std::exchange(m_indexFieldNames, std::move(names));
  RebuildOrRevert([&] { m_indexFieldNames = old; });
}

void Table::SetFilter(std::string text) {
  if (text == m_filterText) return;
  std::string old = std::exchange(m_filterText, std::move(text));
  if (m_filtered) RebuildOrRevert([&] { m_filterText = old; });
}

void Table::SetFiltered(bool on) {
  if (on == m_filtered) return;
  m_filtered = on;
  RebuildOrRevert([&] { m_filtered = !on; });
}

void Table::SetMasterSource(Table* master) {
  if (master == m_master) return;
  for (Table* t = master; t; t = t->m_master) {
    if (t == this)
      throw kx::Error(kx::Format("Tabela %s: powiązanie z tabelą %s tworzy cykl", TableName().c_str(),
                                 master->TableName().c_str()));
  }
  if (m_master) m_master->Detach(this);
  m_master = master;
  if (m_master) m_master->Attach(this);
  if (Active()) Relink();
}

void Table::SetMasterFields(std::string names) {
  if (names == m_masterFields) return;
  m_masterFields = std::move(names);
  m_masterFieldList = SplitFieldNames(m_masterFields);
  if (m_indexes) m_indexes->master = nullptr;
  if (Active()) Relink();
}

void Table::SetLinkEnabled(bool on) {
  if (on == m_linkEnabled) return;
  m_linkEnabled = on;
  if (Active()) Relink();
}

void Table::Attach(Table* detail) { m_details.push_back(detail); }

void Table::Detach(Table* detail) { std::erase(m_details, detail); }

bool Table::LinkInUse() const { return m_master && m_linkEnabled && !m_masterFieldList.empty() && m_master->Active(); }

void Table::Open() {
  if (Active()) return;
  fs::path path = ResolvePath();
  if (!m_session.Active()) m_session.Activate();
  Open(OpenTableFile(path, m_options));
}

void Table::Open(std::unique_ptr<TableSource> source) {
  Close();
  if (!source) throw kx::Error(kx::Format("Tabela %s: brak danych do otwarcia", TableName().c_str()));
  if (!m_session.Active()) m_session.Activate();
  if (source->RecordCount() > std::numeric_limits<uint32_t>::max()) {
    throw kx::Error(kx::Format("Tabela %s ma zbyt wiele rekordów", source->FilePath().c_str()));
  }
  m_source = std::move(source);
  m_filePath = m_source->FilePath();
  const auto& defs = m_source->Fields();
  m_fields.clear();
  m_fields.reserve(defs.size());
  m_fieldByName.clear();
  m_fieldByAsked.clear();
  for (size_t i = 0; i < defs.size(); ++i) {
    const FieldValues* values = this;
    m_fields.emplace_back(defs[i], values, i);
    m_fieldByName.emplace(FoldFieldName(defs[i].name), i);  // the first of equal names wins
  }
  m_values.assign(defs.size(), Value());
  m_valueStamp.assign(defs.size(), 0);
  static std::atomic<uint64_t> serials{0};
  m_openSerial = ++serials;
  m_session.Opened(this);
  try {
    Rebuild();
  } catch (...) {
    Reset();
    throw;
  }
}

void Table::Reset() {
  m_session.Closed(this);
  m_source.reset();
  m_filePath.clear();
  m_fields.clear();
  m_fieldByName.clear();
  m_fieldByAsked.clear();
  m_indexes.reset();
  m_view = nullptr;
  m_viewSize = 0;
  m_pos = 0;
  m_eof = m_bof = true;
  m_relinkDue = false;
  m_values.clear();
  m_valueStamp.clear();
  ++m_stamp;
}

void Table::Close() {
  if (!Active()) return;
  Reset();
  for (Table* detail : m_details) {
    if (detail->Active()) detail->Relink();
  }
}

std::vector<size_t> Table::ResolveFields(const std::vector<std::string>& names) const {
  std::vector<size_t> out;
  for (const std::string& name : names) {
    auto it = m_fieldByName.find(FoldFieldName(name));
    if (it == m_fieldByName.end())
      throw kx::Error(kx::Format("Tabela %s: brak pola %s", TableName().c_str(), name.c_str()));
    out.push_back(it->second);
  }
  return out;
}

void Table::BuildBase(Indexes& out) const {
  out.indexFields = ResolveFields(SplitFieldNames(m_indexFieldNames));
  const size_t count = m_source->RecordCount();
  std::optional<Filter> filter;
  if (m_filtered) {
    try {
      filter = Filter::Parse(m_filterText);
      filter->Bind(m_source->Fields(), {});
    } catch (const kx::Error& e) {
      throw kx::Error(kx::Format("Tabela %s: %s", TableName().c_str(), e.what()));
    }
    if (filter->Empty()) filter.reset();
  }
  out.base.reserve(count);
  for (size_t r = 0; r < count; ++r) {
    if (!filter || filter->Matches(*m_source, r)) out.base.push_back(static_cast<uint32_t>(r));
  }
  if (out.indexFields.empty()) return;

  // Order by the index fields; the keys stay for links and FindKey.
  out.keyFields = out.indexFields;
  out.keyFieldsResolved = true;
  AddKeys(out);
  if (std::vector<uint32_t> order = out.keys.OrderBy(out.keyFields.size()); !order.empty()) {
    std::vector<uint32_t> base(order.size());
    for (size_t i = 0; i < order.size(); ++i) base[i] = out.base[order[i]];
    out.base = std::move(base);
    out.keys.Reorder(order);
  }
}

void Table::AddKeys(Indexes& ix) const {
  const auto& fields = ix.keyFields;
  const auto& defs = m_source->Fields();
  ix.keys = RecordKeys(fields.size());
  ix.keys.Reserve(ix.base.size());
  for (uint32_t record : ix.base) {
    for (size_t f : fields) ix.keys.Add(ToKeyPart(m_source->Get(record, f), defs[f].kind));
  }
  ix.keysBuilt = true;
}

const std::vector<size_t>& Table::KeyFields(bool forLink) const {
  Indexes& ix = *m_indexes;
  if (!ix.keyFieldsResolved) {
    ix.keyFields = ix.indexFields.empty() ? ResolveFields(m_source->PrimaryKey()) : ix.indexFields;
    ix.keyFieldsResolved = true;
  }
  if (ix.keyFields.empty()) {
    if (forLink) {
      throw kx::Error(kx::Format("Tabela %s: brak pól indeksu do powiązania z tabelą %s", TableName().c_str(),
                                 m_master ? m_master->TableName().c_str() : ""));
    }
    throw kx::Error(
        kx::Format("Tabela %s: brak pól indeksu do wyszukiwania (tabela nie ma klucza głównego)", TableName().c_str()));
  }
  return ix.keyFields;
}

void Table::EnsureKeys() const {
  if (!m_indexes->keysBuilt) AddKeys(*m_indexes);
}

void Table::EnsureLink() const {
  Indexes& ix = *m_indexes;
  const size_t parts = m_masterFieldList.size();
  if (ix.linkBuilt && ix.linkParts == parts) return;
  const auto& fields = KeyFields(true);
  if (parts > fields.size()) {
    throw kx::Error(kx::Format("Tabela %s: pól powiązania z tabelą %s (%zu) jest więcej niż pól indeksu (%zu)",
                               TableName().c_str(), m_master->TableName().c_str(), parts, fields.size()));
  }
  EnsureKeys();
  // Each group's records stay in view order.
  ix.linkOrder = ix.keys.OrderBy(parts);
  ix.linkRows.clear();
  ix.linkRows.reserve(ix.linkOrder.size());
  for (uint32_t at : ix.linkOrder) ix.linkRows.push_back(ix.base[at]);
  ix.linkParts = parts;
  ix.linkBuilt = true;
}

void Table::EnsureFind(size_t parts) const {
  Indexes& ix = *m_indexes;
  if (ix.findBuilt && ix.findParts == parts) return;
  EnsureKeys();
  ix.findOrder = ix.keys.OrderBy(parts);
  ix.findParts = parts;
  ix.findBuilt = true;
}

void Table::Rebuild() {
  auto indexes = std::make_unique<Indexes>();
  BuildBase(*indexes);
  m_indexes = std::move(indexes);
  m_view = nullptr;
  m_viewSize = 0;
  Relink();
}

void Table::Relink() {
  m_relinkDue = false;
  if (!Active()) return;
  if (m_master) m_master->Settle();
  Indexes& ix = *m_indexes;
  if (!LinkInUse()) {
    m_view = ix.base.data();
    m_viewSize = ix.base.size();
  } else {
    EnsureLink();
    if (ix.master != m_master || ix.masterSerial != m_master->m_openSerial) {
      ix.masterFields.clear();
      for (const std::string& name : m_masterFieldList) {
        auto it = m_master->m_fieldByName.find(FoldFieldName(name));
        if (it == m_master->m_fieldByName.end()) {
          throw kx::Error(kx::Format("Tabela %s: brak pola %s", m_master->TableName().c_str(), name.c_str()));
        }
        ix.masterFields.push_back(it->second);
      }
      ix.master = m_master;
      ix.masterSerial = m_master->m_openSerial;
    }
    m_view = nullptr;
    m_viewSize = 0;
    if (m_master->m_viewSize > 0) {
      const auto& defs = m_source->Fields();
      Key key;
      key.reserve(ix.linkParts);
      for (size_t j = 0; j < ix.linkParts; ++j) {
        key.push_back(ToKeyPart(m_master->FieldValue(ix.masterFields[j]), defs[ix.keyFields[j]].kind));
      }
      auto [first, last] = ix.keys.EqualRange(ix.linkOrder, key);
      if (first < last) {
        m_view = (ix.linkOrder.empty() ? ix.base.data() : ix.linkRows.data()) + first;
        m_viewSize = last - first;
      }
    }
  }
  m_pos = 0;
  m_bof = true;
  m_eof = m_viewSize == 0;
  Moved();
}

void Table::Moved() {
  ++m_stamp;
  MarkDetailsDue();
}

void Table::MarkDetailsDue() {
  // The details of a detail follow its current record, which moves too.
  for (Table* detail : m_details) {
    if (detail->Active() && detail->LinkInUse()) {
      detail->m_relinkDue = true;
      detail->MarkDetailsDue();
    }
  }
}

const Value& Table::FieldValue(size_t index) const {
  Settle();
  if (!m_source || m_viewSize == 0 || index >= m_values.size()) return NullValue();
  if (m_valueStamp[index] != m_stamp) {
    m_values[index] = m_source->Get(m_view[m_pos], index);
    m_valueStamp[index] = m_stamp;
  }
  return m_values[index];
}

void Table::First() {
  RequireActive();
  Settle();
  m_pos = 0;
  m_bof = true;
  m_eof = m_viewSize == 0;
  Moved();
}

void Table::Next() {
  RequireActive();
  Settle();
  if (m_pos + 1 < m_viewSize) {
    ++m_pos;
    m_bof = m_eof = false;
    Moved();
  } else {
    m_eof = true;
  }
}

void Table::Prior() {
  RequireActive();
  Settle();
  if (m_pos > 0 && m_viewSize > 0) {
    --m_pos;
    m_bof = m_eof = false;
    Moved();
  } else {
    m_bof = true;
  }
}

void Table::Last() {
  RequireActive();
  Settle();
  m_pos = m_viewSize == 0 ? 0 : m_viewSize - 1;
  m_eof = true;
  m_bof = m_viewSize == 0;
  Moved();
}

Field& Table::Fields(size_t index) {
  RequireActive();
  if (index >= m_fields.size()) {
    throw kx::Error(kx::Format("Tabela %s: brak pola numer %zu", TableName().c_str(), index + 1));
  }
  return m_fields[index];
}

Field& Table::FieldByName(const std::string& name) {
  RequireActive();
  if (Field* f = FindField(name)) return *f;
  throw kx::Error(kx::Format("Tabela %s: brak pola %s", TableName().c_str(), name.c_str()));
}

Field* Table::FindField(const std::string& name) {
  // Rows are read by the same few spellings over and over.
  if (auto asked = m_fieldByAsked.find(name); asked != m_fieldByAsked.end()) return &m_fields[asked->second];
  auto it = m_fieldByName.find(FoldFieldName(name));
  if (it == m_fieldByName.end()) return nullptr;
  m_fieldByAsked.emplace(name, it->second);
  return &m_fields[it->second];
}

bool Table::FindKey(const std::vector<KeyValue>& values) {
  RequireActive();
  Settle();
  const auto& fields = KeyFields(false);
  if (values.empty()) throw kx::Error(kx::Format("Tabela %s: nie podano wartości klucza", TableName().c_str()));
  if (values.size() > fields.size()) {
    throw kx::Error(kx::Format("Tabela %s: za dużo wartości klucza (%zu), pól indeksu jest %zu", TableName().c_str(),
                               values.size(), fields.size()));
  }
  const auto& defs = m_source->Fields();
  Key key;
  key.reserve(values.size());
  for (size_t j = 0; j < values.size(); ++j) key.push_back(ToKeyPart(values[j].Get(), defs[fields[j]].kind));

  std::optional<size_t> found;
  if (LinkInUse()) {
    // A linked view is one group of records: look through it.
    for (size_t i = 0; i < m_viewSize && !found; ++i) {
      bool same = true;
      for (size_t j = 0; j < key.size() && same; ++j) {
        same = SameKeyPart(ToKeyPart(m_source->Get(m_view[i], fields[j]), defs[fields[j]].kind), key[j]);
      }
      if (same) found = i;
    }
  } else {
    // The first record of the key in view order.
    EnsureFind(values.size());
    const Indexes& ix = *m_indexes;
    auto [first, last] = ix.keys.EqualRange(ix.findOrder, key);
    if (first < last) found = ix.findOrder.empty() ? first : ix.findOrder[first];
  }
  if (!found) return false;
  m_pos = *found;
  m_bof = m_eof = false;
  Moved();
  return true;
}

}  // namespace kx::tables
