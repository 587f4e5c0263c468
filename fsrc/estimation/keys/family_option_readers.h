// The plain readers of the fields of a family's options record
// (ModelCommandRecord::family_options), for the rows of its option table (model_options.h): a row
// names the field as the template argument, e.g. `.read =
// &SetRecordField<&KernelOptionsRecord::grid>`, and the reader fills the record of the command
// being read.
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

namespace option_readers_detail {
template <typename Field>
struct RecordOf;
template <typename R, typename F>
struct RecordOf<F R::*> {
  using type = R;
};
}  // namespace option_readers_detail

// The record type of the field pointer `field`.
template <auto field>
using RecordOfField = typename option_readers_detail::RecordOf<decltype(field)>::type;

// field := row.value.
template <auto field>
OptionOutcome SetRecordField(ModelOptionContext& x, const ModelOptionRow& row) {
  x.Fill<RecordOfField<field>>().*field = row.value;
  return OptionOutcome::kDone;
}

// field := row.value, then the shared reading of the key goes on.
template <auto field>
OptionOutcome SetRecordFieldAndShare(ModelOptionContext& x, const ModelOptionRow& row) {
  SetRecordField<field>(x, row);
  return OptionOutcome::kShared;
}

// field += row.value (keys that add up).
template <auto field>
OptionOutcome AddToRecordField(ModelOptionContext& x, const ModelOptionRow& row) {
  x.Fill<RecordOfField<field>>().*field += row.value;
  return OptionOutcome::kDone;
}

// field := the position row.value letters into the segment (where the key's text starts).
template <auto field>
OptionOutcome SetRecordPosition(ModelOptionContext& x, const ModelOptionRow& row) {
  x.Fill<RecordOfField<field>>().*field = x.Pos(row.value);
  return OptionOutcome::kDone;
}

}  // namespace tbk
