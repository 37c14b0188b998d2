// The dataset's blob streams and its index definitions: what the framework
// asks of a dataset for both.
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/dataset/LumbraDatasetIndexDefs.h"
#include "LumbraDbo/query/LumbraBlobStream.h"
#include "LumbraErrorLang.h"
#include "platform/Format.h"
#include "platform/db/DbCommon.h"
#include "platform/db/Fields.h"

namespace lumbra {

using namespace platform;

std::unique_ptr<TStream> TLumbraDataset::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return std::make_unique<TLumbraBlobStream>(Field, Mode);
}

// A text blob stream always opens in write mode, whatever the caller intends, and is flagged to
// hold text before the caller gets it.
std::unique_ptr<TStream> TLumbraDataset::CreateBlobTextStream(TField* Field) {
  auto stream = std::make_unique<TLumbraBlobStream>(Field, bmWrite);
  stream->SetHoldsText(true);
  return stream;
}

// Writes are allowed only in the editing, key, calculation, filter and new-value states; in any
// other state it reports msgDatasetNotEditing and returns before the read-only check.
void TLumbraDataset::CheckFieldWrite(const TField* Field) const {
  switch (State()) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      break;
    default:
      Report(msgDatasetNotEditing, kRaise);
      return;
  }
  // A read-only field raises a database error naming the field.
  if (Field->ReadOnly()) DatabaseError(Format(LumbraMsg(msgDatasetSetDataFieldReadOnly), {Field->FieldName()}), this);
}

// The index definitions are rebuilt from their cache, not from the database.
void TLumbraDataset::UpdateIndexDefs() { FIndexDefs->RefreshFromCache(); }

}  // namespace lumbra
