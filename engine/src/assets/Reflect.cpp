/*
 * Links component types to descriptions of their fields and operations, and decodes JSON values
 * into typed fields. Registration stores one ClassInfo per name and indexes it by C++ type; a
 * component finds its own through that index and caches the pointer. Lookups by name climb from
 * the class through its bases. The decoders check a value's JSON type before storing it, and
 * report a mismatch as a DataError carrying the position that the RefContext gives. Base classes
 * have to be registered before the classes derived from them.
 */
#include "eng/Reflect.h"

#include "eng/Component.h"
#include "eng/Error.h"
#include "eng/Resources.h"
#include "eng/Template.h"

#include <nlohmann/json.hpp>

#include <cassert>
#include <cmath>
#include <limits>

namespace eng {

// ---- ClassInfo ----

const FieldSetter* ClassInfo::findField(std::string_view field) const {
  // The search starts at the class itself, so a derived field hides a base field of the same name.
  for (const ClassInfo* c = this; c; c = c->base) {
    for (const auto& [name, setter] : c->fields)
      if (name == field) return &setter;
  }
  return nullptr;
}

const OperationFn* ClassInfo::findOperation(std::string_view op) const {
  for (const ClassInfo* c = this; c; c = c->base) {
    for (const auto& [name, fn] : c->operations)
      if (name == op) return &fn;
  }
  return nullptr;
}

bool ClassInfo::isA(const ClassInfo* other) const {
  for (const ClassInfo* c = this; c; c = c->base)
    if (c == other) return true;
  return false;
}

// ---- ComponentRegistry ----

ComponentRegistry& ComponentRegistry::instance() {
  static ComponentRegistry registry;
  return registry;
}

// The slot is a heap object that keeps its address when a name is registered again, so base links
// and cached info_ pointers stay valid. Its contents do not: setters and operations found earlier
// are gone, and the caller must fill the returned description anew.
ClassInfo& ComponentRegistry::addClass(const std::string& name, std::type_index type, const std::string& base) {
  const ClassInfo* baseInfo = nullptr;
  if (!base.empty()) {
    baseInfo = find(base);
    assert(baseInfo && "register the base class first");
  }
  auto& slot = byName_[name];
  if (!slot) slot = std::make_unique<ClassInfo>();
  // Registering again (registration functions called twice) replaces the description.
  *slot = ClassInfo{};
  slot->name = name;
  slot->base = baseInfo;
  byType_[type] = slot.get();
  return *slot;
}

const ClassInfo* ComponentRegistry::find(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  return it == byName_.end() ? nullptr : it->second.get();
}

const ClassInfo* ComponentRegistry::infoOf(const Component& component) const {
  // The match is on the exact type: an unregistered subclass of a registered class yields null,
  // not the description of its base.
  auto it = byType_.find(std::type_index(typeid(component)));
  return it == byType_.end() ? nullptr : it->second;
}

// ---- Component reflection ----

const ClassInfo* Component::classInfo() const {
  // Only a found description is cached. A component asked before its class is registered gets null
  // now and is looked up again next time.
  if (!info_) info_ = ComponentRegistry::instance().infoOf(*this);
  return info_;
}

std::string_view Component::className() const {
  const ClassInfo* info = classInfo();
  return info ? std::string_view(info->name) : std::string_view();
}

// Returns false when the class is unregistered or neither it nor a base has the operation; an
// exception from the operation itself passes through to the caller.
bool Component::invoke(std::string_view name) {
  const ClassInfo* info = classInfo();
  if (!info) return false;
  const OperationFn* fn = info->findOperation(name);
  if (!fn) return false;
  (*fn)(*this);
  return true;
}

// ---- TemplateRef ----

const Template* TemplateRef::get() const {
  // Null means an empty path, no current Resources or no such file. A file that exists but does
  // not parse throws DataError instead.
  if (path.empty()) return nullptr;
  Resources* resources = Resources::current();
  return resources ? resources->loadTemplate(path) : nullptr;
}

// ---- Field decoders ----

void throwFieldError(RefContext& ctx, std::string_view message) {
  // Must always throw: the decoders call it without a return after it and would otherwise go on to
  // read a value of the wrong type.
  throw DataError(ctx.where() + ": " + std::string(message));
}

float finiteFloat(const nlohmann::json& v, RefContext& ctx) {
  // The range is tested as a double because converting a value beyond float's range is undefined;
  // 1e39 is refused here.
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
    throwFieldError(ctx, "number out of range: " + v.dump());
  return static_cast<float>(d);
}

size_t jsonArraySize(const nlohmann::json& v, RefContext& ctx) {
  if (!v.is_array()) throwFieldError(ctx, "expected an array");
  return v.size();
}

// The index must be below jsonArraySize(v), since the const operator[] does no bounds check.
const nlohmann::json& jsonArrayAt(const nlohmann::json& v, size_t i) { return v[i]; }

void decodeField(bool& out, const nlohmann::json& v, RefContext& ctx) {
  if (!v.is_boolean()) throwFieldError(ctx, "expected true or false");
  out = v.get<bool>();
}

void decodeField(int& out, const nlohmann::json& v, RefContext& ctx) {
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) throwFieldError(ctx, "integer out of range");
    out = static_cast<int>(i);
    return;
  }
  // A number written with a fraction or exponent still counts if it is whole: 3.0 gives 3 and 1e3
  // gives 1000, while 2.5 falls through to the error.
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::floor(d) == d && d >= INT32_MIN && d <= INT32_MAX) {
      out = static_cast<int>(d);
      return;
    }
  }
  throwFieldError(ctx, "expected an integer");
}

void decodeField(float& out, const nlohmann::json& v, RefContext& ctx) {
  if (!v.is_number()) throwFieldError(ctx, "expected a number");
  out = finiteFloat(v, ctx);
}

void decodeField(std::string& out, const nlohmann::json& v, RefContext& ctx) {
  if (!v.is_string()) throwFieldError(ctx, "expected a string");
  out = v.get<std::string>();
}

namespace {

// `out` needs room for maxCount floats. Entries past the array's end keep the caller's presets,
// which is how a three-number colour gets alpha 1. Callers pass a local buffer, so a failure
// halfway leaves the real field unchanged.
void readNumbers(const nlohmann::json& v, RefContext& ctx, float* out, size_t minCount, size_t maxCount,
                 const char* what) {
  if (!v.is_array() || v.size() < minCount || v.size() > maxCount) throwFieldError(ctx, std::string("expected ") + what);
  for (size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_number()) throwFieldError(ctx, std::string("expected ") + what);
    out[i] = finiteFloat(v[i], ctx);
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void decodeField(Vec2& out, const nlohmann::json& v, RefContext& ctx) {
  float f[2] = {0.0f, 0.0f};
  readNumbers(v, ctx, f, 2, 2, "[x, y]");
  out = {f[0], f[1]};
}

void decodeField(Vec3& out, const nlohmann::json& v, RefContext& ctx) {
  float f[3] = {0.0f, 0.0f, 0.0f};
  readNumbers(v, ctx, f, 3, 3, "[x, y, z]");
  out = {f[0], f[1], f[2]};
}

void decodeField(Color& out, const nlohmann::json& v, RefContext& ctx) {
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
      float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
      bool ok = true;
      // Each pass reads the two digits after offset i. "#FF8000" runs for i = 0, 2, 4 and gives
      // 255, 128, 0, so green becomes 128/255, about 0.502, and alpha keeps its preset 1. A bad
      // digit only clears ok; the odd value stored for it is never used.
      for (size_t i = 0; i + 1 < s.size(); i += 2) {
        int hi = hexDigit(s[i + 1]);
        int lo = hexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) ok = false;
        c[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
      }
      if (ok) {
        out = {c[0], c[1], c[2], c[3]};
        return;
      }
    }
    throwFieldError(ctx, "expected a colour \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b, a]");
  }
  float f[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  readNumbers(v, ctx, f, 3, 4, "a colour [r, g, b] or [r, g, b, a]");
  out = {f[0], f[1], f[2], f[3]};
}

// Takes null, a bare path string or an object whose sole key is "template". Only the form of the
// path is checked; the file is not looked for until get() is called.
void decodeField(TemplateRef& out, const nlohmann::json& v, RefContext& ctx) {
  if (v.is_null()) {
    out = TemplateRef{};
    return;
  }
  const nlohmann::json* path = &v;
  if (v.is_object()) {
    auto it = v.find("template");
    if (it == v.end() || v.size() != 1) throwFieldError(ctx, "expected {\"template\": \"path\"}");
    path = &*it;
  }
  if (!path->is_string()) throwFieldError(ctx, "expected {\"template\": \"path\"}");
  std::string p = path->get<std::string>();
  if (!Resources::isSafePath(p)) throwFieldError(ctx, "unsafe template path '" + p + "'");
  out = TemplateRef{std::move(p)};
}

// Null clears the reference, but a value that resolves to no node is an error, so a mistyped
// reference is not mistaken for an empty one.
void decodeField(Ref<Node>& out, const nlohmann::json& v, RefContext& ctx) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  Node* node = ctx.resolveNode(v);
  if (!node) throwFieldError(ctx, "node reference " + v.dump() + " matches no node");
  out = Ref<Node>(node);
}

}  // namespace eng
