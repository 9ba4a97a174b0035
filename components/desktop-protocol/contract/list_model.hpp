#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "desktop-protocol/codec/wire.hpp"
#include "desktop-protocol/contract/borrow.hpp"

namespace vantrell::protocol {

// Tag for "a fresh empty list model", the default of every list property.
struct EmptyList {};
inline constexpr EmptyList empty_list{};

// A reference-counted handle to a borrow-tracked cell holding the rows of one
// list. Several holders share one model: whoever writes the rows writes them
// for every holder. A handle is never empty; copying it shares the model.
//
// The model belongs to one thread (the host loop, or the UI thread for a
// decoded snapshot): the borrow tracking catches re-entrant misuse, it does not
// synchronise threads.
template <class Row>
class ListModel {
  struct Cell {
    BorrowFlag borrow;
    std::vector<Row> rows;
  };

 public:
  using row_type = Row;

  // A new model holding no rows.
  ListModel() : cell_(std::make_shared<Cell>()) {}
  ListModel(EmptyList) : ListModel() {}
  // A new model holding `rows`.
  explicit ListModel(std::vector<Row> rows) : ListModel() { cell_->rows = std::move(rows); }

  // Copies share the model; there is no moved-from empty handle.
  ListModel(const ListModel&) = default;
  ListModel& operator=(const ListModel&) = default;

  // A shared borrow of the rows for the guard's lifetime.
  class Reader {
   public:
    explicit Reader(Cell* cell) : cell_(cell) {}
    Reader(Reader&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Reader& operator=(Reader&&) = delete;
    ~Reader() {
      if (cell_ != nullptr) cell_->borrow.release_shared();
    }
    const std::vector<Row>& rows() const { return cell_->rows; }

   private:
    Cell* cell_;
  };

  // Stops the program while a writer holds the model.
  Reader read() const {
    cell_->borrow.acquire_shared();
    return Reader(cell_.get());
  }

  // None while a writer holds the model.
  std::optional<Reader> try_read() const {
    if (!cell_->borrow.try_acquire_shared()) return std::nullopt;
    return std::optional<Reader>(std::in_place, cell_.get());
  }

  // An exclusive borrow of the rows for the guard's lifetime.
  class Writer {
   public:
    explicit Writer(Cell* cell) : cell_(cell) {}
    Writer(Writer&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Writer& operator=(Writer&&) = delete;
    ~Writer() {
      if (cell_ != nullptr) cell_->borrow.release_exclusive();
    }
    std::vector<Row>& rows() const { return cell_->rows; }

   private:
    Cell* cell_;
  };

  // Stops the program while anyone else borrows the model.
  Writer write() const {
    cell_->borrow.acquire_exclusive();
    return Writer(cell_.get());
  }

  std::size_t size() const { return read().rows().size(); }

  // Identity: both handles name the same model.
  bool same_model(const ListModel& other) const { return cell_ == other.cell_; }

  // Content: the same model, or equal rows (both borrowed for the comparison).
  friend bool operator==(const ListModel& a, const ListModel& b) {
    if (a.same_model(b)) return true;
    const auto ra = a.read();
    const auto rb = b.read();
    return ra.rows() == rb.rows();
  }

 private:
  std::shared_ptr<Cell> cell_;
};

// Stores `rows` in the model under an exclusive borrow; the model object stays
// the same, so every holder sees the new rows.
template <class Row>
void set_model_rows(const ListModel<Row>& model, std::vector<Row> rows) {
  const auto writer = model.write();
  writer.rows() = std::move(rows);
}

// The change-detecting writer for a shared model: when the model's rows equal
// `rows` (same length, every row equal) the model is left untouched, no write
// borrow is taken and `rows` is dropped; otherwise the rows are stored. Returns
// whether the model was written.
template <class Row>
bool replace_model_if_changed(const ListModel<Row>& model, std::vector<Row> rows) {
  {
    const auto reader = model.read();
    if (reader.rows() == rows) return false;
  }
  set_model_rows(model, std::move(rows));
  return true;
}

// The change-detecting writer for a list the record owns alone: the given model
// when its rows equal `rows`, otherwise a new model holding them.
template <class Row>
ListModel<Row> model_if_changed(const ListModel<Row>& model, std::vector<Row> rows) {
  {
    const auto reader = model.read();
    if (reader.rows() == rows) return model;
  }
  return ListModel<Row>(std::move(rows));
}

// On the wire a model is its row count and its rows, read under a shared
// borrow; a model that is being written cannot be encoded.
template <class Row>
void put(Encoder& e, const ListModel<Row>& model) {
  const auto reader = model.try_read();
  if (!reader) {
    e.fail(ProtocolErrorKind::model_busy);
    return;
  }
  put(e, reader->rows());
}

// Decodes into a new model (the handle passed in is replaced, not written).
template <class Row>
bool get(Decoder& d, ListModel<Row>& out) {
  std::vector<Row> rows;
  if (!get(d, rows)) return false;
  out = ListModel<Row>(std::move(rows));
  return true;
}

}  // namespace vantrell::protocol
