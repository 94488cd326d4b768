// A collection for tests of For Each over outside objects: registered under
// the ProgID "KtTest.Collection", it answers DISPID_NEWENUM with an
// IEnumVARIANT over a text, a number and an object (which has a Name). Its
// member Failing is a collection whose enumerator fails after the first
// item with error 70 (Permission denied).
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/enumvariant.h"
#include "tests/support/inproc_server.h"

using namespace platform::com;

namespace {

// The scripting runtime's form of error 70: its low word 0x46 is 70.
constexpr HRESULT kPermissionDenied = static_cast<HRESULT>(0x800A0046);

// IDispatch over a member table; the members are answered by Get.
class Dispatch : public kttest::Counted<IDispatch, IID_IDispatch> {
 public:
  // Reports no type information, so callers can only use GetIDsOfNames and Invoke.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return win::E_NOTIMPL; }
  // Invoke ignores the call flags and arguments, so each member is read like a property. The value
  // is copied into result only on success, and result may be null when the caller discards it.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    Variant value;
    const HRESULT hr = Get(id, &value);
    if (SUCCEEDED(hr) && result) (void)VariantCopy(result, &value);
    return hr;
  }

 protected:
  // Fills out with a new value for the member id, or returns DISP_E_MEMBERNOTFOUND for an unknown
  // id.
  virtual HRESULT Get(DISPID id, VARIANT* out) = 0;
};

class NamedItem final : public Dispatch {
 public:
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    static constexpr MemberName kMembers[] = {{L"Name", 1}};
    return LookupDispIds(kMembers, names, count, ids);
  }

 private:
  HRESULT Get(DISPID id, VARIANT* out) override {
    if (id != 1) return win::DISP_E_MEMBERNOTFOUND;
    out->vt = VT_BSTR;
    // A new BSTR is made on each read; Invoke copies it out of its local Variant.
    out->bstrVal = AllocBstr(L"named");
    return S_OK;
  }
};

class Enumerator final : public kttest::Counted<IEnumVARIANT, IID_IEnumVARIANT> {
 public:
  Enumerator(std::vector<Variant> items, bool failing) : items_(std::move(items)), failing_(failing) {}

  // Items is required, and fetched may be left null only when a single item is asked for. With
  // failing set, reaching index 1 returns the error, so For Each gets "first" and then error 70.
  HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    if (!items || (count != 1 && !fetched)) return win::E_POINTER;
    ULONG n = 0;
    for (; n < count && next_ < items_.size(); ++n, ++next_) {
      if (failing_ && next_ == 1) return kPermissionDenied;
      (void)VariantCopy(&items[n], &items_[next_]);
    }
    if (fetched) *fetched = n;
    // Fewer items than asked gives S_FALSE. For example, a count of 2 with one item left sets
    // fetched to 1.
    return n == count ? S_OK : win::S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // Skipping past the end leaves next_ beyond the size. Next then copies nothing because its
    // loop checks next_ < size.
    next_ += count;
    return next_ <= items_.size() ? S_OK : win::S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** copy) override {
    if (!copy) return win::E_POINTER;
    auto* other = new Enumerator(items_, failing_);
    // The copy carries on from the same position with the same items and failing flag.
    other->next_ = next_;
    *copy = other;
    return S_OK;
  }

 private:
  std::vector<Variant> items_;
  bool failing_;
  size_t next_ = 0;
};

class Collection final : public Dispatch {
 public:
  explicit Collection(bool failing = false) : failing_(failing) {}

  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    // Count, Failing and _NewEnum are the only names; _NewEnum maps to DISPID_NEWENUM, which For
    // Each asks for.
    static constexpr MemberName kMembers[] = {{L"Count", 1}, {L"Failing", 2}, {L"_NewEnum", DISPID_NEWENUM}};
    return LookupDispIds(kMembers, names, count, ids);
  }

 private:
  HRESULT Get(DISPID id, VARIANT* out) override {
    switch (id) {
      case 1:
        out->vt = VT_I4;
        // Three matches the three items each enumerator yields.
        out->lVal = 3;
        return S_OK;
      case 2:
        out->vt = VT_DISPATCH;
        // Each read of Failing returns a new collection whose enumerators fail.
        out->pdispVal = new Collection(true);
        return S_OK;
      case DISPID_NEWENUM: {
        // The items are built anew each time an enumerator is asked for, so every For Each starts
        // from a full list.
        std::vector<Variant> items(3);
        items[0].vt = VT_BSTR;
        items[0].bstrVal = AllocBstr(L"first");
        items[1].vt = VT_I4;
        items[1].lVal = 2;
        items[2].vt = VT_DISPATCH;
        items[2].pdispVal = new NamedItem;
        // The enumerator is handed out as VT_UNKNOWN, and the caller asks it for IEnumVARIANT.
        out->vt = VT_UNKNOWN;
        out->punkVal = new Enumerator(std::move(items), failing_);
        return S_OK;
      }
      default:
        return win::DISP_E_MEMBERNOTFOUND;
    }
  }

  bool failing_;
};

}  // namespace

// {3F6B2A1C-7D48-4E59-8A1B-2C3D4E5F6A7B}
const CLSID kttest::kServerClsid{0x3F6B2A1C, 0x7D48, 0x4E59, {0x8A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x6A, 0x7B}};
const wchar_t* const kttest::kServerProgId = L"KtTest.Collection";

HRESULT kttest::CreateServer(IUnknown* outer, REFIID iid, void** object) {
  // Creation asks for a Collection with failing left false; the failing one is reached only
  // through the Failing member.
  return CreateServerObject<Collection>(outer, iid, object);
}
