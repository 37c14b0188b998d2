// The component framework: owner and owned components, the name, the loading
// state and the loaded notification, removal notifications, and the stored
// properties a component keeps besides its ordinary ones (a small text form).
// The database, the dataset, its fields and the data sources derive from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Set.h"

namespace lumbra::platform {

enum TComponentStateItem : std::uint8_t {
  csLoading,     // properties are being set; Loaded() ends it
  csReading,     // ReadComponentProperties is running
  csDesigning,   // shown in a designer (no designer exists here; kept for the rules that ask)
  csDestroying,  // the destructor has begun
};
using TComponentState = Set<TComponentStateItem>;

enum TOperation : std::uint8_t { opInsert, opRemove };

// A name that is no identifier, a name taken by a sibling.
class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

// Stored-property text that cannot be read.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};

class Component;
class TFiler;

// Ownership and lifetime
// ----------------------
// A component created with an owner is put in the owner's list of owned
// components and belongs to it: it must then be created with `new`, and the
// owner deletes it in its destructor. Owned components are destroyed last
// created first (so a dataset created after its database is gone before it).
// A component may also be deleted on its own at any time; it then leaves its
// owner's list. A component without owner is the creator's to delete (stack,
// unique_ptr, ...).
//
// Destruction, in this order:
//   1. csDestroying is included in the component and in every owned one;
//   2. every component linked by FreeNotification gets Notification(this,
//      opRemove) and the links are dropped;
//   3. the owned components are destroyed (DestroyComponents);
//   4. the component leaves its owner: the owner gets Notification(this,
//      opRemove) and passes it on to each of its other owned components.
// Steps 1 to 4 run in ~Component, that is after the destructors of derived
// classes. A derived class whose owned components reach back to it while they
// die calls DestroyComponents() at the start of its own destructor.
//
// Notifications
// -------------
// Notification(C, opInsert) reaches the owner (and through it every owned
// component) when C is inserted; Notification(C, opRemove) when C leaves the
// owner or is destroyed. During opRemove of a dying component, and during
// opInsert from C's own constructor, C may be only partly built: a receiver
// compares the pointer and drops its references, nothing more.
//
// Loading
// -------
// "Streaming with the window" is: the owner creates the component, calls
// BeginLoading(), sets its properties (and reads its stored properties with
// ReadComponentProperties), then calls Loaded(). Setters that must wait until
// every property is known test Loading().
class Component {
 public:
  // AOwner: the owner that will delete this component, or null.
  explicit Component(Component* AOwner = nullptr);
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Component* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  // REQUIRES: 0 <= Index < ComponentCount(); EListError otherwise.
  Component* Components(int Index) const;
  // The owned component of that name (ASCII case-insensitive), or null.
  Component* FindComponent(std::string_view AName) const;
  // Takes AComponent over from its current owner (if any).
  void InsertComponent(Component* AComponent);
  // Gives AComponent up: it no longer has an owner and is the caller's to delete.
  void RemoveComponent(Component* AComponent);

  // An empty name or an identifier (letters, digits and '_', not starting
  // with a digit), unique among the owner's components. EComponentError
  // otherwise.
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);

  TComponentState ComponentState() const { return FComponentState; }
  bool Loading() const { return FComponentState.Contains(csLoading); }
  bool Designing() const { return FComponentState.Contains(csDesigning); }
  void BeginLoading() { FComponentState.Include(csLoading); }
  // The loaded notification: ends the loading state. Overrides call the base
  // first and then apply what was held back while loading.
  virtual void Loaded();
  // Design mode of this component and, with IncludeOwned, of its owned ones.
  void SetDesigning(bool Value, bool IncludeOwned = true);

  // AComponent is told (Notification(this, opRemove)) when this component is
  // destroyed, and this component when AComponent is; the link works both
  // ways and ends with either.
  void FreeNotification(Component* AComponent);
  void RemoveFreeNotification(Component* AComponent);

  // Stored properties: an override names each extra property it keeps with
  // Filer.DefineProperty, giving the code that reads and writes its value.
  virtual void DefineProperties(TFiler& Filer) {}

 protected:
  // Called for insertions into and removals from this component's owner
  // list, and for FreeNotification partners that are destroyed. The base
  // passes the notification on to every owned component.
  virtual void Notification(Component* AComponent, TOperation Operation);
  // Includes csDestroying here and in every owned component.
  void Destroying();
  // Destroys the owned components, last inserted first. Safe to call twice.
  void DestroyComponents();
  void SetComponentState(TComponentStateItem Item, bool Value);

 private:
  friend void ReadComponentProperties(Component& AComponent, std::string_view Text);
  void UnlinkFreeNotification(Component* AComponent);

  Component* FOwner = nullptr;
  std::string FName;
  TComponentState FComponentState;
  std::vector<Component*> FComponents;    // owned, in insertion order
  std::vector<Component*> FFreeNotifies;  // FreeNotification partners (not owned)
};

// Stored-property text
// --------------------
// One property per line: its name, " = ", then its values. A value is
//   a text      'it''s'#10'next line'   (quoted pieces, '' for a quote, #n for
//                                        a control character; UTF-8 as is)
//   an integer  -42
//   a float     0.5  1e+300  Inf  -Inf  NaN  (always with '.', 'e' or a word)
//   a Boolean   True  False
//   a list      ( values... )           (may span lines)
// Example:  pTranslationsRules = ('varchar' 0 'String' 'int' 0 'Integer')

class TWriter {
 public:
  void WriteString(std::string_view Value);
  void WriteInteger(std::int64_t Value);
  void WriteFloat(double Value);
  void WriteBoolean(bool Value);
  void WriteListBegin();
  void WriteListEnd();

  const std::string& Text() const { return FText; }

 private:
  void Separate();
  std::string FText;
  bool FAfterValue = false;
};

// Reads the values of one property in the order they were written. Reading
// the wrong kind of value raises EReadError naming the property.
class TReader {
 public:
  TReader(std::string_view Text, std::string PropertyName);

  std::string ReadString();
  std::int64_t ReadInteger();
  double ReadFloat();  // also accepts an integer
  bool ReadBoolean();
  void ReadListBegin();
  bool EndOfList();  // the next token closes the current list
  void ReadListEnd();

  const std::string& PropertyName() const { return FPropertyName; }

 private:
  friend void ReadComponentProperties(Component& AComponent, std::string_view Text);
  void SkipBlanks();
  bool AtPropertyEnd();  // end of text, or a line end outside every list
  std::string_view Word();
  [[noreturn]] void Fail(const char* What) const;

  std::string_view FText;
  std::size_t FPos = 0;
  int FDepth = 0;
  std::string FPropertyName;
};

// What DefineProperties is handed: the writer collects the properties to
// write, the reader the ones it can read.
class TFiler {
 public:
  using TReaderProc = std::function<void(TReader&)>;
  using TWriterProc = std::function<void(TWriter&)>;
  virtual ~TFiler() = default;

  // Name: the property's name in the text. HasData: whether there is
  // anything to write (read when writing only).
  virtual void DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc WriteData, bool HasData) = 0;
  // The component the written one is compared with, or null (always null
  // when reading). "Write only what differs from the ancestor".
  const Component* Ancestor() const { return FAncestor; }

 protected:
  const Component* FAncestor = nullptr;
};

// The text of the stored properties of AComponent whose HasData is true, in
// the order DefineProperties names them.
std::string WriteComponentProperties(Component& AComponent, const Component* Ancestor = nullptr);
// Reads Text back into AComponent, csReading included meanwhile. A property
// AComponent does not define, a value of the wrong kind, or values left over
// raise EReadError; properties read before the error keep their new values.
void ReadComponentProperties(Component& AComponent, std::string_view Text);

}  // namespace lumbra::platform
