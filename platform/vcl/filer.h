// Stored forms: TWriter writes a component's stored properties as text and
// TReader reads them back into a component.
//
// The text holds one line per property, indentation free:
//
//   Caption = "Orders \"open\""       a published value, quoted and escaped
//   VXGridData = hex 02000000          binary data defined by DefineProperties
//   Columns = items                    a collection defined by DefineProperties:
//     item                             one block per item, in order
//       Width = "80"
//     end
//   end
//
// Only values other than the declared default are written (a property
// without a declared default is written when it is not empty). Quoted values
// escape \\, \", \n, \r, \t and other control bytes as \xHH; other bytes pass
// as they are (UTF-8 text).
//
// Reading parses the whole text first, so a malformed text changes nothing
// and raises EReadError naming its line. Then the component is csLoading
// while its published values are set in declared order, whatever the order of
// the lines; then DefineProperties runs, each binary reader getting a stream
// of exactly its own bytes and each collection being refilled; then Loaded.
// Names the component does not know are skipped. A value its setter refuses
// raises EReadError naming the property; Loaded is not called then.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/stream.h"
#include "platform/vcl/collection.h"
#include "platform/vcl/component.h"

namespace vcl {

// One stored property of a collection's items, as TPropInfo is of a component.
struct TItemPropInfo {
  std::string Name;
  std::string Default;  // the declared storage default ("" when none)
  std::function<std::string(const TCollectionItem&)> Get;
  std::function<void(TCollectionItem&, const std::string&)> Set;
};
using TItemPropTable = std::vector<TItemPropInfo>;

// A row of an item table over the item's own class.
template <class Item>
TItemPropInfo ItemProp(std::string name, std::string def, std::function<std::string(const Item&)> get,
                       std::function<void(Item&, const std::string&)> set) {
  return {std::move(name), std::move(def),
          [get = std::move(get)](const TCollectionItem& i) { return get(static_cast<const Item&>(i)); },
          [set = std::move(set)](TCollectionItem& i, const std::string& v) { set(static_cast<Item&>(i), v); }};
}

// What DefineProperties is given: a writer or a reader.
class TFiler {
 public:
  using TStreamProc = std::function<void(sys::TStream&)>;
  virtual ~TFiler() = default;
  // Binary data: WriteData writes it (only when HasData), ReadData reads it
  // from a stream holding exactly the stored bytes.
  virtual void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData,
                                    const TStreamProc& WriteData, bool HasData) = 0;
  // A collection whose items are stored with the properties of ItemProps.
  virtual void DefineCollection(const std::string& Name, TCollection& Items, const TItemPropTable& ItemProps) = 0;
};

class TWriter : public TFiler {
 public:
  explicit TWriter(sys::TStream& Stream) : stream_(Stream) {}
  void WriteComponent(TComponent& Instance);

  void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData, const TStreamProc& WriteData,
                            bool HasData) override;
  void DefineCollection(const std::string& Name, TCollection& Items, const TItemPropTable& ItemProps) override;

 private:
  sys::TStream& stream_;
  std::string text_;
};

class TReader : public TFiler {
 public:
  explicit TReader(sys::TStream& Stream) : stream_(Stream) {}
  // Reads from the stream's position to its end.
  void ReadComponent(TComponent& Instance);

  void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData, const TStreamProc& WriteData,
                            bool HasData) override;
  void DefineCollection(const std::string& Name, TCollection& Items, const TItemPropTable& ItemProps) override;

  using TValues = std::vector<std::pair<std::string, std::string>>;
  struct TBinary {
    std::string Name;
    std::string Bytes;
  };
  struct TItems {
    std::string Name;
    std::vector<TValues> Items;
  };
  struct TStoredForm {
    TValues Values;
    std::vector<TBinary> Binaries;
    std::vector<TItems> Collections;
  };
  // Parses a stored text; raises EReadError "Invalid stored form, line N: ...".
  static TStoredForm Parse(std::string_view Text);

 private:
  sys::TStream& stream_;
  TStoredForm form_;
};

// The stored text of Instance, and Instance read from a stored text.
std::string ComponentToText(TComponent& Instance);
void ReadComponentText(TComponent& Instance, std::string_view Text);

}  // namespace vcl
