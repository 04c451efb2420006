/*
 * Builds live scene nodes from a template's JSON in separate passes. The first pass creates the
 * nodes and attaches components, but only queues their field data. Fields are decoded once the
 * whole tree stands, so a reference may name a node that appears later in the data; active flags
 * follow, and waking comes last. Queued entries point into the JSON of the templates and at the
 * builder's scopes, so both must outlive the passes. Counting nodes is a separate walk over the
 * same data that creates nothing.
 */
#include "eng/Template.h"

#include "eng/Component.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Node.h"
#include "eng/Reflect.h"
#include "eng/Resources.h"
#include "eng/Scene.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cassert>

namespace eng {

namespace {

using json = nlohmann::json;

// Limits templates within templates, not levels of children: buildNode hands its depth on
// unchanged and only buildInstance adds one.
constexpr int kMaxNesting = 32;

std::string fileOf(const std::string& templatePath) { return templatePath + ".json"; }

/// One template instance being built: the file its data came from and the root that its
/// relative node references start from.
struct Scope {
  std::string templatePath;
  // Null until the first node of a single-root template exists; buildNode uses that to recognise
  // the root when it picks a default name.
  Node* root = nullptr;
  Node* parent = nullptr;    ///< where a multi-root template was placed
  bool multiRoot = false;    ///< relative references start at the scene roots (or `parent`)
};

/// Path of `node` from its scope's root (included), for messages.
std::string pathBelow(const Node* node, const Scope& scope) {
  std::string path;
  for (const Node* n = node; n; n = n->parent()) {
    // Built from the leaf upwards: "Gun", then "Arm/Gun", then "Robot/Arm/Gun" if Robot is the
    // scope's root.
    path = path.empty() ? n->name() : n->name() + "/" + path;
    if (n == scope.root) break;
    // A multi-root scope has no single root to stop at, so the path ends at the node placed
    // directly under `parent`.
    if (scope.multiRoot && n->parent() == scope.parent) break;
  }
  return path;
}

// Only the first segment is looked up among the scene roots, or among the children of `under`;
// findPath takes the rest. "Arm/Hand" splits into "Arm" and "Hand", while "Arm" alone leaves an
// empty rest.
Node* findFromRoots(Scene& scene, Node* under, std::string_view path) {
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  Node* start = nullptr;
  if (under) {
    start = under->findChild(first);
  } else {
    start = scene.findRoot(first);
  }
  return start ? start->findPath(rest) : nullptr;
}

class Builder;

// Tells the field decoders where they are, for messages, and resolves node references against one
// scope. It keeps references and string views, not copies, so the scope, class name and current
// key must stay alive while it is used.
class FieldContext : public RefContext {
 public:
  FieldContext(Builder& builder, const Scope& scope, Node* node, std::string_view component)
      : builder_(builder), scope_(scope), node_(node), component_(component) {}
  Node* resolveNode(const json& value) override;
  std::string where() const override {
    std::string w = fileOf(scope_.templatePath) + ": node '" + pathBelow(node_, scope_) + "'";
    if (!component_.empty()) w += ": component '" + std::string(component_) + "'";
    if (!field_.empty()) w += ": field '" + std::string(field_) + "'";
    return w;
  }
  void setField(std::string_view field) { field_ = field; }

 private:
  Builder& builder_;
  const Scope& scope_;
  Node* node_;
  std::string_view component_;
  std::string_view field_;
};

// State of a single instantiation. The calls must come in the order buildTop, applyFields,
// applyActiveFlags, wakeAll; discard takes over if one of the first three throws.
class Builder {
 public:
  explicit Builder(Scene& scene) : scene_(scene) {}

  Scene& scene() { return scene_; }

  Node* buildTop(const Template& templ, Node* parent) {
    Scope* scope = newScope(templ.path());
    // Must be set before the first buildNode call, which compares parents with it to decide what
    // goes into created_.
    topParent_ = parent;
    const json& root = templ.root();
    // The top template is on the stack too, so a nested template that names it again is refused.
    stack_.push_back(&templ);
    // With "roots" this is the first node of the list, and an empty list returns null.
    Node* first = nullptr;
    if (auto roots = root.find("roots"); roots != root.end()) {
      scope->multiRoot = true;
      scope->parent = parent;
      if (!roots->is_array()) throw DataError(fileOf(templ.path()) + ": \"roots\" must be an array of nodes");
      for (const auto& r : *roots) {
        Node* n = buildNode(r, parent, *scope, 0);
        if (!first) first = n;
      }
    } else {
      first = buildNode(root, parent, *scope, 0);
      scope->root = first;
    }
    stack_.pop_back();
    return first;
  }

  // Entries run in the order they were queued, and a later one overwrites an earlier one. If a
  // nested template gives speed 3 and the instance's "set" gives speed 5, the setter runs twice
  // and 5 stays.
  void applyFields() {
    for (const Pending& p : pending_) {
      const ClassInfo* info = p.info;
      FieldContext ctx(*this, *p.scope, p.component->node(), info->name);
      for (const auto& [key, value] : p.data->items()) {
        if (key == "type") continue;
        ctx.setField(key);
        // Handled here for every component class, so this key never reaches a class's own setters.
        if (key == "enabled") {
          bool enabled = true;
          decodeField(enabled, value, ctx);
          p.component->setEnabled(enabled);
          continue;
        }
        const FieldSetter* setter = info->findField(key);
        if (!setter) throwFieldError(ctx, "unknown field of " + info->name);
        (*setter)(*p.component, value, ctx);
      }
    }
  }

  /// Nodes are built active; the ones that the data switches off go off before anything wakes.
  void applyActiveFlags() {
    // Only the last flag of a node counts, since an instance's own "active" is queued after the
    // nested template's. With false from the nested template and true from the instance, the first
    // is skipped and the second needs no action, so the node stays on.
    for (size_t i = 0; i < activeFlags_.size(); ++i) {
      bool later = false;
      for (size_t k = i + 1; k < activeFlags_.size() && !later; ++k) later = activeFlags_[k].first == activeFlags_[i].first;
      if (!later && !activeFlags_[i].second) activeFlags_[i].first->setActive(false);
    }
  }

  void wakeAll() {
    for (const Pending& p : pending_) {
      Node* node = p.component->node();
      // Tested at each component's turn rather than up front, so a node that an earlier wake
      // switched off is passed over.
      if (node && node->activeInHierarchy()) scene_.wake(p.component);
    }
  }

  /// Queues what was created so far for destruction (a failed instantiation leaves nothing behind).
  void discard() {
    for (Node* n : created_) {
      n->setActive(false);
      scene_.destroy(n);
    }
  }

 private:
  struct Pending {
    Component* component = nullptr;
    const ClassInfo* info = nullptr;
    // Points into a template's JSON, which must stay loaded until applyFields is done.
    const json* data = nullptr;
    const Scope* scope = nullptr;
  };

  // Each scope is allocated on its own so that its address holds when the vector grows; pending
  // entries and field contexts keep pointers to it.
  Scope* newScope(const std::string& path) {
    scopes_.push_back(std::make_unique<Scope>());
    scopes_.back()->templatePath = path;
    return scopes_.back().get();
  }

  [[noreturn]] void fail(const Scope& scope, Node* node, const std::string& what) {
    std::string where = fileOf(scope.templatePath);
    if (node) where += ": node '" + pathBelow(node, scope) + "'";
    throw DataError(where + ": " + what);
  }

  // Handles a node in a fixed order: create it or its nested template, then its members,
  // overrides, components and children. Nested instances go through the same steps, so their outer
  // data is applied on top of the inner.
  Node* buildNode(const json& j, Node* parent, Scope& scope, int depth) {
    if (!j.is_object()) {
      // The faulty entry has no node of its own yet, so the message names its parent.
      if (parent) fail(scope, parent, "a child must be a JSON object");
      throw DataError(fileOf(scope.templatePath) + ": a node must be a JSON object");
    }
    Node* node = nullptr;
    if (auto t = j.find("template"); t != j.end()) {
      node = buildInstance(j, *t, parent, scope, depth);
    } else {
      // A template root without a name takes the last part of its path, "units/Tank" giving
      // "Tank"; other unnamed nodes are called "Node".
      std::string name = "Node";
      if (auto n = j.find("name"); n != j.end() && n->is_string()) name = n->get<std::string>();
      else if (!scope.multiRoot && scope.root == nullptr) name = lastSegment(scope.templatePath);
      node = scene_.createNode(std::move(name), parent);
      // A nested template placed at the top gets here through buildInstance with the same parent,
      // so its root is listed once.
      if (parent == topParent_) created_.push_back(node);
    }
    // Set before the children are built, or they would take the template's name as their default
    // too.
    if (!scope.root && !scope.multiRoot) scope.root = node;
    applyNodeMembers(j, node, scope);
    // Runs before this node's own "components" are attached, so "set" can only match components
    // that the nested template brought.
    if (auto set = j.find("set"); set != j.end()) applyOverrides(*set, node, scope, j.contains("template"));
    if (auto comps = j.find("components"); comps != j.end()) {
      if (!comps->is_array()) fail(scope, node, "\"components\" must be an array");
      for (const auto& c : *comps) addComponent(c, node, scope);
    }
    if (auto children = j.find("children"); children != j.end()) {
      if (!children->is_array()) fail(scope, node, "\"children\" must be an array");
      for (const auto& c : *children) buildNode(c, node, scope, depth);
    }
    return node;
  }

  // Returns the nested template's own root, placed directly under `parent`; no extra node stands
  // for the instance.
  Node* buildInstance(const json& j, const json& pathValue, Node* parent, Scope& scope, int depth) {
    Node* where = parent;
    if (!pathValue.is_string()) fail(scope, where, "\"template\" must be a resource path");
    std::string path = pathValue.get<std::string>();
    if (depth >= kMaxNesting) fail(scope, where, "templates nested too deeply at '" + path + "'");
    // Catches cycles: if A holds B and B holds A, the second A is found on the stack. Using one
    // template twice side by side is fine, as it is popped after each use.
    for (const Template* t : stack_)
      if (t->path() == path) fail(scope, where, "template '" + path + "' contains itself");
    Resources* resources = Resources::current();
    if (!resources) fail(scope, where, "no resources to load template '" + path + "' from");
    const Template* nested = nullptr;
    if (Resources::isSafePath(path)) nested = resources->loadTemplate(path);
    if (!nested) fail(scope, where, "template '" + path + "' not found");
    if (nested->root().contains("roots")) fail(scope, where, "template '" + path + "' is a scene and cannot be nested");
    // The nested data gets its own scope, so its relative references start at its own root and
    // messages name its file.
    Scope* inner = newScope(nested->path());
    stack_.push_back(nested);
    Node* node = buildNode(nested->root(), parent, *inner, depth + 1);
    stack_.pop_back();
    inner->root = node;
    return node;
  }

  static std::string lastSegment(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  void applyNodeMembers(const json& j, Node* node, Scope& scope) {
    FieldContext ctx(*this, scope, node, {});
    for (const auto& [key, value] : j.items()) {
      ctx.setField(key);
      // buildNode deals with these itself; they are listed so that they don't end as unknown
      // members below.
      if (key == "template" || key == "components" || key == "children" || key == "set") continue;
      if (!key.empty() && key[0] == '_') continue;  // notes in data files
      if (key == "name") {
        std::string name;
        decodeField(name, value, ctx);
        node->setName(std::move(name));
      } else if (key == "active") {
        bool active = true;
        decodeField(active, value, ctx);
        // Applied after the fields: switching a node on would wake its components too early.
        activeFlags_.push_back({node, active});
      } else if (key == "position") {
        Vec3 v{};
        decodeField(v, value, ctx);
        node->setLocalPosition(v);
      } else if (key == "euler") {
        Vec3 v{};
        decodeField(v, value, ctx);
        node->setLocalEulerAngles(v);
      } else if (key == "scale") {
        Vec3 v{};
        decodeField(v, value, ctx);
        node->setLocalScale(v);
      } else {
        throwFieldError(ctx, "unknown node member");
      }
    }
  }

  /// "set": { "ClassName": { "field": value } } on an instance of another template sets fields of
  /// the instance root's component of that class, after the nested template's own values.
  void applyOverrides(const json& set, Node* node, Scope& scope, bool isInstance) {
    if (!isInstance) fail(scope, node, "\"set\" is only allowed on an instance of another template");
    if (!set.is_object()) fail(scope, node, "\"set\" must map class names to fields");
    for (const auto& [cls, fields] : set.items()) {
      if (!fields.is_object()) fail(scope, node, "\"set\": fields of '" + cls + "' must be an object");
      const ClassInfo* wanted = ComponentRegistry::instance().find(cls);
      if (!wanted) fail(scope, node, "\"set\": unknown component type '" + cls + "'");
      Component* target = nullptr;
      // The first component that is of the class or derived from it wins, so a base class name
      // works as well.
      for (const auto& c : node->components())
        if (const ClassInfo* info = c->classInfo(); info && info->isA(wanted)) {
          target = c.get();
          break;
        }
      if (!target) fail(scope, node, "\"set\": the instance has no " + cls);
      // Uses the component's actual class, so fields of a derived class can be set under its
      // base's name. The scope is the outer one: references in "set" start from the template that
      // holds the instance.
      pending_.push_back({target, target->classInfo(), &fields, &scope});
    }
  }

  void addComponent(const json& c, Node* node, Scope& scope) {
    if (!c.is_object()) fail(scope, node, "a component must be a JSON object");
    auto type = c.find("type");
    if (type == c.end() || !type->is_string()) fail(scope, node, "a component needs a \"type\"");
    std::string typeName = type->get<std::string>();
    const ClassInfo* info = ComponentRegistry::instance().find(typeName);
    // A class registered without a create function can be named in "set" but not added as a
    // component.
    if (!info || !info->create) fail(scope, node, "unknown component type '" + typeName + "'");
    Component* component = node->attach(info->create(), false);
    pending_.push_back({component, info, &c, &scope});
  }

  Scene& scene_;
  std::vector<std::unique_ptr<Scope>> scopes_;
  std::vector<Pending> pending_;
  std::vector<const Template*> stack_;
  Node* topParent_ = nullptr;
  std::vector<Node*> created_;  ///< the top nodes made so far, for clean-up after a failure
  std::vector<std::pair<Node*, bool>> activeFlags_;
};

// "/Hud/Score" starts at the scene roots, "Arm/Hand" at the scope's root or, for multi-root
// templates, under their parent. A malformed value throws, but a path that leads nowhere returns
// null.
Node* FieldContext::resolveNode(const json& value) {
  if (!value.is_object() || value.size() != 1 || !value.contains("ref") || !value["ref"].is_string())
    throwFieldError(*this, "expected a node reference {\"ref\": \"path\"}");
  const std::string& path = value["ref"].get_ref<const std::string&>();
  Scene& scene = builder_.scene();
  if (!path.empty() && path[0] == '/') return findFromRoots(scene, nullptr, std::string_view(path).substr(1));
  if (scope_.multiRoot) {
    if (path.empty()) return scope_.parent;
    return findFromRoots(scene, scope_.parent, path);
  }
  return scope_.root ? scope_.root->findPath(path) : nullptr;
}

// Follows buildNode's structure but returns 0 where building would throw. `stack` holds the paths
// being counted, which keeps a template that contains itself from recursing for ever.
int countNodes(const json& j, std::vector<std::string>& stack) {
  if (!j.is_object()) return 0;
  int n = 1;
  if (auto t = j.find("template"); t != j.end() && t->is_string()) {
    std::string path = t->get<std::string>();
    Resources* resources = Resources::current();
    const Template* nested = resources && Resources::isSafePath(path) && stack.size() < kMaxNesting &&
                                     std::find(stack.begin(), stack.end(), path) == stack.end()
                                 ? resources->loadTemplate(path)
                                 : nullptr;
    if (!nested) return 0;
    stack.push_back(path);
    // Replaces the 1 instead of adding to it, because the instance is the nested root: a 3-node
    // template with 2 more children counts 5.
    n = countNodes(nested->root(), stack);
    stack.pop_back();
  }
  if (auto c = j.find("children"); c != j.end() && c->is_array())
    for (const auto& child : *c) n += countNodes(child, stack);
  return n;
}

}  // namespace

Template::Template(std::string path, std::unique_ptr<nlohmann::json> root)
    : path_(std::move(path)), root_(std::move(root)) {
  assert(root_);
}

Template::~Template() = default;

// Either returns a complete, woken tree or, when building or decoding throws, queues the nodes for
// destruction and rethrows. Waking stays outside the try block, so discard never meets woken
// components.
Node* Template::instantiate(Scene& scene, Node* parent) const {
  Builder builder(scene);
  Node* node = nullptr;
  try {
    node = builder.buildTop(*this, parent);
    builder.applyFields();
    builder.applyActiveFlags();
  } catch (...) {
    builder.discard();
    throw;
  }
  builder.wakeAll();
  return node;
}

int Template::nodeCount() const {
  std::vector<std::string> stack{path_};
  if (auto roots = root_->find("roots"); roots != root_->end() && roots->is_array()) {
    int n = 0;
    for (const auto& r : *roots) n += countNodes(r, stack);
    return n;
  }
  return countNodes(*root_, stack);
}

// Without a parent the nodes become roots of the active scene; a parent must already belong to a
// scene.
Node* instantiate(const Template& templ, Node* parent) {
  Scene* scene = parent ? parent->scene() : SceneManager::activeScene();
  assert(scene && "instantiate needs a scene");
  return templ.instantiate(*scene, parent);
}

// Throws DataError both when the template can't be loaded and when there is no resource store.
Node* instantiate(const std::string& path, Node* parent) {
  Resources* resources = Resources::current();
  const Template* t = resources ? resources->loadTemplate(path) : nullptr;
  if (!t) throw DataError(path + ".json: template not found");
  return instantiate(*t, parent);
}

}  // namespace eng
