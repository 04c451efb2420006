#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "eng/Component.h"
#include "eng/Math.h"
#include "eng/Node.h"

namespace eng {

class Template;
struct AudioClip;
struct AnimState;
struct AnimTrack;
struct AnimEvent;
struct ButtonBinding;

/// A reference to another object template (a panel, an item, a skin model), set from data.
struct TemplateRef {
  std::string path;
  const Template* get() const;  ///< loads through the resource cache; nullptr when missing
  explicit operator bool() const { return !path.empty(); }
  friend bool operator==(const TemplateRef& a, const TemplateRef& b) { return a.path == b.path; }
};

/// Resolves node references of a template while it is instantiated ("path/to/child" from the
/// template root; a leading "/" searches the whole scene by path from a root).
class RefContext {
 public:
  virtual ~RefContext() = default;
  virtual Node* resolveNode(const nlohmann::json& value) = 0;
  /// Where the error belongs (template path and node), for messages.
  virtual std::string where() const = 0;
};

using FieldSetter = std::function<void(Component&, const nlohmann::json&, RefContext&)>;
using OperationFn = std::function<void(Component&)>;

/// Everything the engine knows about a registered component class: how to create it, which
/// public fields data may set, and which operations can be called by name.
class ClassInfo {
 public:
  std::string name;
  const ClassInfo* base = nullptr;
  std::function<std::unique_ptr<Component>()> create;
  std::unordered_map<std::string, FieldSetter> fields;
  std::unordered_map<std::string, OperationFn> operations;

  const FieldSetter* findField(std::string_view field) const;
  const OperationFn* findOperation(std::string_view op) const;
  bool isA(const ClassInfo* other) const;
};

/// Decoders of field values from template data. Supported member types: bool, int, float,
/// std::string, Vec2, Vec3, Color, TemplateRef, Ref<Node>, Ref<T> (a component on the referenced
/// node), and std::vector of those. A bad value throws DataError naming the field.
void decodeField(bool& out, const nlohmann::json& v, RefContext& ctx);
void decodeField(int& out, const nlohmann::json& v, RefContext& ctx);
void decodeField(float& out, const nlohmann::json& v, RefContext& ctx);
void decodeField(std::string& out, const nlohmann::json& v, RefContext& ctx);
void decodeField(Vec2& out, const nlohmann::json& v, RefContext& ctx);
void decodeField(Vec3& out, const nlohmann::json& v, RefContext& ctx);
void decodeField(Color& out, const nlohmann::json& v, RefContext& ctx);
void decodeField(TemplateRef& out, const nlohmann::json& v, RefContext& ctx);
void decodeField(Ref<Node>& out, const nlohmann::json& v, RefContext& ctx);
/// A clip by resource path ("music/m4"); a missing clip is a DataError.
void decodeField(const AudioClip*& out, const nlohmann::json& v, RefContext& ctx);
void decodeField(AnimState& out, const nlohmann::json& v, RefContext& ctx);
void decodeField(AnimTrack& out, const nlohmann::json& v, RefContext& ctx);
void decodeField(AnimEvent& out, const nlohmann::json& v, RefContext& ctx);
/// { "target": { "ref": "path" }, "op": "operationName" }
void decodeField(ButtonBinding& out, const nlohmann::json& v, RefContext& ctx);
[[noreturn]] void throwFieldError(RefContext& ctx, std::string_view message);
/// A JSON number as a float; a number no float holds (1e39, and so never infinity) is a field error.
float finiteFloat(const nlohmann::json& v, RefContext& ctx);
size_t jsonArraySize(const nlohmann::json& v, RefContext& ctx);
const nlohmann::json& jsonArrayAt(const nlohmann::json& v, size_t i);

template <class T>
void decodeField(Ref<T>& out, const nlohmann::json& v, RefContext& ctx) {
  Ref<Node> node;
  decodeField(node, v, ctx);
  if (!node) { out = Ref<T>(); return; }
  T* c = node->template getComponent<T>();
  if (!c) throwFieldError(ctx, "referenced node '" + node->name() + "' has no such component");
  out = Ref<T>(c);
}

template <class T>
void decodeField(std::vector<T>& out, const nlohmann::json& v, RefContext& ctx) {
  size_t n = jsonArraySize(v, ctx);
  out.clear();
  out.resize(n);
  for (size_t i = 0; i < n; ++i) decodeField(out[i], jsonArrayAt(v, i), ctx);
}

/// Fluent registration of one class.
template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(ClassInfo& info) : info_(info) {}

  template <class M, class C>
  ClassBuilder& field(const char* name, M C::*member) {
    info_.fields[name] = [member](Component& c, const nlohmann::json& v, RefContext& ctx) {
      decodeField(static_cast<T&>(c).*member, v, ctx);
    };
    return *this;
  }
  template <class C>
  ClassBuilder& op(const char* name, void (C::*fn)()) {
    info_.operations[name] = [fn](Component& c) { (static_cast<T&>(c).*fn)(); };
    return *this;
  }
  /// A data field with its own decoder (a value that is not a plain member).
  ClassBuilder& setter(const char* name, std::function<void(T&, const nlohmann::json&, RefContext&)> fn) {
    info_.fields[name] = [fn = std::move(fn)](Component& c, const nlohmann::json& v, RefContext& ctx) {
      fn(static_cast<T&>(c), v, ctx);
    };
    return *this;
  }
  ClassInfo& info() { return info_; }

 private:
  ClassInfo& info_;
};

/// Process-wide registry of component classes, so that templates name classes and operations.
class ComponentRegistry {
 public:
  static ComponentRegistry& instance();

  /// Registers T under `name`; `base` (optional) names an already registered base class whose
  /// fields and operations T inherits.
  template <class T>
  ClassBuilder<T> add(const std::string& name, const std::string& base = {}) {
    ClassInfo& info = addClass(name, std::type_index(typeid(T)), base);
    info.create = [] { return std::unique_ptr<Component>(new T()); };
    return ClassBuilder<T>(info);
  }
  const ClassInfo* find(std::string_view name) const;
  const ClassInfo* infoOf(const Component& component) const;

 private:
  ClassInfo& addClass(const std::string& name, std::type_index type, const std::string& base);
  std::unordered_map<std::string, std::unique_ptr<ClassInfo>> byName_;
  std::unordered_map<std::type_index, ClassInfo*> byType_;
};

/// Registers the engine's own component classes (UI, animator, physics, audio, particles, ...).
/// The engine calls it once, when the first engine is created.
void registerEngineComponents();

/// Registers the engine's own component classes (UI, animation, physics, audio, particles) with
/// their data fields. Call once at start-up, before any template is instantiated; calling again is harmless.
void registerEngineComponents();

}  // namespace eng
