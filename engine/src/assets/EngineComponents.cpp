/*
 * Binds the engine's components to the names used in JSON data and decodes the field types that
 * need their own rules. registerEngineComponents lists each component's fields and operations; a
 * field's type selects the decodeField overload that reads its value. The overloads nest, so a
 * state decodes its tracks and events. Bad input goes to throwFieldError with the context that
 * knows where the value stands. An animator's controller is a separate shared document, decoded
 * under a context of its own.
 */
#include "eng/Reflect.h"

#include "eng/Animator.h"
#include "eng/Audio.h"
#include "eng/Error.h"
#include "eng/Particles.h"
#include "eng/Physics.h"
#include "eng/Render.h"
#include "eng/Resources.h"
#include "eng/Template.h"
#include "eng/Ui.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>

namespace eng {

namespace {

using json = nlohmann::json;

/// Errors inside a shared controller name the controller's file, not the template using it.
class DataOnlyContext : public RefContext {
 public:
  DataOnlyContext(std::string where) : where_(std::move(where)) {}
  // A shared controller has no node tree to resolve against, so references are refused. There is
  // no return value because throwFieldError does not return.
  Node* resolveNode(const json&) override { throwFieldError(*this, "a controller cannot reference nodes"); }
  std::string where() const override { return where_; }

 private:
  std::string where_;
};

// Checks the shape only: an object with no members beyond those listed. Required members are the
// caller's to check. `what` serves in both messages, as in "expected a track" and "a track:
// unknown member 'foo'".
void requireObject(const json& v, RefContext& ctx, const char* what, std::initializer_list<const char*> members) {
  if (!v.is_object()) throwFieldError(ctx, std::string("expected ") + what);
  for (const auto& [key, value] : v.items()) {
    bool known = false;
    // `key` is a string object, so this compares the characters and not the pointers.
    for (const char* m : members) known = known || key == m;
    if (!known) throwFieldError(ctx, std::string(what) + ": unknown member '" + key + "'");
  }
}

// Matches the exact spelling, case included. A value that is not a string ends in the same error
// as an unknown name, and `out` is then left unchanged.
template <class E>
void decodeEnum(E& out, const json& v, RefContext& ctx, std::initializer_list<std::pair<const char*, E>> names) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    for (const auto& [name, value] : names)
      if (s == name) {
        out = value;
        return;
      }
  }
  // Builds the list for the message, for example "left", "center", "right", each in quotes.
  std::string allowed;
  for (const auto& [name, value] : names) allowed += (allowed.empty() ? "" : ", ") + std::string("\"") + name + "\"";
  throwFieldError(ctx, "expected one of " + allowed);
}

// Accepts true and false as 1 and 0, so an "active" track can be written [0, true]; the animator
// switches on above 0.5.
float keyNumber(const json& v, RefContext& ctx) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0f : 0.0f;
  if (!v.is_number()) throwFieldError(ctx, "a key value must be numbers");
  return finiteFloat(v, ctx);
}

}  // namespace

// Decoders for the engine's own field types (found by argument-dependent lookup from ClassBuilder).

void decodeField(Text::Align& out, const json& v, RefContext& ctx) {
  decodeEnum(out, v, ctx, {{"left", Text::Align::Left}, {"center", Text::Align::Center}, {"right", Text::Align::Right}});
}

void decodeField(Image::Shape& out, const json& v, RefContext& ctx) {
  decodeEnum(out, v, ctx, {{"rect", Image::Shape::Rect}, {"rounded", Image::Shape::Rounded}, {"circle", Image::Shape::Circle}});
}

// Both members are required and the operation name must not be empty. Whether the target has such
// an operation is not checked here.
void decodeField(ButtonBinding& out, const json& v, RefContext& ctx) {
  requireObject(v, ctx, "a binding {\"target\": {\"ref\": ...}, \"op\": \"name\"}", {"target", "op"});
  if (!v.contains("target") || !v.contains("op")) throwFieldError(ctx, "a binding needs \"target\" and \"op\"");
  decodeField(out.target, v["target"], ctx);
  decodeField(out.operation, v["op"], ctx);
  if (out.operation.empty()) throwFieldError(ctx, "a binding needs an operation name");
}

// The property is decoded before the keys, because the reading of a three-number key depends on
// it.
void decodeField(AnimTrack& out, const json& v, RefContext& ctx) {
  requireObject(v, ctx, "a track", {"path", "property", "keys"});
  // Starts from defaults, so a reused element keeps nothing of its former content when optional
  // members are absent.
  out = AnimTrack{};
  if (auto p = v.find("path"); p != v.end()) decodeField(out.path, *p, ctx);
  if (!v.contains("property")) throwFieldError(ctx, "a track needs a \"property\"");
  decodeEnum(out.property, v["property"], ctx,
             {{"position", AnimTrack::Property::Position}, {"euler", AnimTrack::Property::Euler},
              {"scale", AnimTrack::Property::Scale}, {"alpha", AnimTrack::Property::Alpha},
              {"color", AnimTrack::Property::Color}, {"active", AnimTrack::Property::Active}});
  if (!v.contains("keys")) throwFieldError(ctx, "a track needs \"keys\"");
  const json& keys = v["keys"];
  size_t n = jsonArraySize(keys, ctx);
  // Sampling reads the first and the last key, so a track must have one.
  if (n == 0) throwFieldError(ctx, "a track needs at least one key");
  out.keys.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const json& k = keys[i];
    if (!k.is_array() || k.size() != 2 || !k[0].is_number())
      throwFieldError(ctx, "a key is [time, value] or [time, [x, y, z, w]]");
    AnimTrack::Key& key = out.keys[i];
    key.time = finiteFloat(k[0], ctx);
    // Sampling searches forward and needs ascending times. Equal times are allowed and make a
    // jump: with keys [0, 0], [1, 0], [1, 5], [2, 5] the value is 0 up to 1 s and 5 right after.
    if (i > 0 && key.time < out.keys[i - 1].time) throwFieldError(ctx, "key times must not decrease");
    const json& value = k[1];
    // Numbers not given stay 0, so [0, 0.5] becomes (0.5, 0, 0, 0).
    float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (value.is_array()) {
      if (value.empty() || value.size() > 4) throwFieldError(ctx, "a key value has 1 to 4 numbers");
      for (size_t c = 0; c < value.size(); ++c) f[c] = keyNumber(value[c], ctx);
      // A colour of three numbers is opaque: [0, [1, 0, 0]] becomes (1, 0, 0, 1). For other
      // properties the fourth number stays 0.
      if (value.size() == 3 && out.property == AnimTrack::Property::Color) f[3] = 1.0f;
    } else {
      // A single number goes into x, the component that alpha and active tracks read.
      f[0] = keyNumber(value, ctx);
    }
    key.value = {f[0], f[1], f[2], f[3]};
  }
}

// The time is a fraction of the state's length, not seconds: 0.5 in a 2 s state fires at 1 s, and
// in a loop again at 3 s.
void decodeField(AnimEvent& out, const json& v, RefContext& ctx) {
  requireObject(v, ctx, "an event {\"time\": t, \"op\": \"name\"}", {"time", "op"});
  out = AnimEvent{};
  if (auto t = v.find("time"); t != v.end()) decodeField(out.normalizedTime, *t, ctx);
  if (!v.contains("op")) throwFieldError(ctx, "an event needs an \"op\"");
  decodeField(out.operation, v["op"], ctx);
}

// Requires a name; other absent members keep their defaults. The name is decoded early so that the
// length error can quote it. Events given the same time keep their order in the data, because the
// sort is stable.
void decodeField(AnimState& out, const json& v, RefContext& ctx) {
  requireObject(v, ctx, "a state", {"name", "length", "loop", "tracks", "events"});
  out = AnimState{};
  if (!v.contains("name")) throwFieldError(ctx, "a state needs a \"name\"");
  decodeField(out.name, v["name"], ctx);
  if (auto l = v.find("length"); l != v.end()) decodeField(out.lengthSeconds, *l, ctx);
  // Written as a negated comparison so that a NaN is refused as well. A length above 0 is needed
  // because the animator divides by it.
  if (!(out.lengthSeconds > 0.0f)) throwFieldError(ctx, "state '" + out.name + "': \"length\" must be above 0");
  if (auto l = v.find("loop"); l != v.end()) decodeField(out.loop, *l, ctx);
  if (auto t = v.find("tracks"); t != v.end()) decodeField(out.tracks, *t, ctx);
  if (auto e = v.find("events"); e != v.end()) decodeField(out.events, *e, ctx);
  // Events crossed in one long frame fire in time order.
  std::stable_sort(out.events.begin(), out.events.end(),
                   [](const AnimEvent& a, const AnimEvent& b) { return a.normalizedTime < b.normalizedTime; });
}

// An explicit null means no clip. A path that yields none is an error, also when there is no
// current Resources to load from, so a wrong path shows up while decoding and not as silence
// later.
void decodeField(const AudioClip*& out, const json& v, RefContext& ctx) {
  if (v.is_null()) {
    out = nullptr;
    return;
  }
  if (!v.is_string()) throwFieldError(ctx, "expected a clip resource path");
  const std::string& path = v.get_ref<const std::string&>();
  Resources* resources = Resources::current();
  out = resources ? resources->loadClip(path) : nullptr;
  if (!out) throwFieldError(ctx, "clip '" + path + "' is missing or unreadable");
}

namespace {

// Fills the animator's entry and states from another document, named by a plain path string or by
// a template reference.
void decodeController(Animator& animator, const json& v, RefContext& ctx) {
  TemplateRef ref;
  if (v.is_string()) {
    ref.path = v.get<std::string>();
    // A plain string bypasses the TemplateRef decoder, so the path is checked here.
    if (!Resources::isSafePath(ref.path)) throwFieldError(ctx, "unsafe controller path '" + ref.path + "'");
  } else {
    decodeField(ref, v, ctx);
  }
  // An empty reference means no controller: the states are cleared and the entry name is left as
  // it is.
  if (!ref) {
    animator.states.clear();
    return;
  }
  const Template* controller = ref.get();
  // Up to here errors name the template that uses the controller; from the next context on they
  // name the controller's own document.
  if (!controller) throwFieldError(ctx, "controller '" + ref.path + "' not found");
  const json& root = controller->root();
  DataOnlyContext inner(ref.path + ".json");
  // "_comment" is listed because requireObject knows no notes: any name outside the list is
  // refused, with or without an underscore.
  requireObject(root, inner, "a controller {\"entry\", \"states\"}", {"entry", "states", "_comment"});
  // A member absent from the controller leaves the animator's present value in place, here and for
  // the states.
  if (auto e = root.find("entry"); e != root.end()) decodeField(animator.entry, *e, inner);
  if (auto s = root.find("states"); s != root.end()) decodeField(animator.states, *s, inner);
}

// Adds the fields that both collider types share. The caller names T, while B is deduced from the
// builder, which is taken by reference so that the caller can go on adding to it.
template <class T, class B>
void colliderFields(B& b) {
  b.field("isTrigger", &T::isTrigger)
      .field("center", &T::center)
      .field("friction", &T::friction)
      .field("restitution", &T::restitution);
}

}  // namespace

// The strings are the names that data uses, so renaming one breaks the templates that set it. A
// member left out here cannot be set from data: templates treat an unknown field as an error.
void registerEngineComponents() {
  auto& r = ComponentRegistry::instance();

  r.add<Canvas>("Canvas")
      .field("referenceResolution", &Canvas::referenceResolution)
      .field("matchHeight", &Canvas::matchHeight)
      .field("expand", &Canvas::expand)
      .field("sortOrder", &Canvas::sortOrder)
      .field("uprightResolution", &Canvas::uprightResolution);
  // The upright members may be left out of a template; their kKeep default then selects the
  // landscape values.
  r.add<UIRect>("UIRect")
      .field("size", &UIRect::size)
      .field("anchor", &UIRect::anchor)
      .field("pivot", &UIRect::pivot)
      .field("stretch", &UIRect::stretch)
      .field("clip", &UIRect::clip)
      .field("uprightSize", &UIRect::uprightSize)
      .field("uprightAnchor", &UIRect::uprightAnchor)
      .field("uprightPivot", &UIRect::uprightPivot)
      .field("uprightPosition", &UIRect::uprightPosition)
      .field("uprightScale", &UIRect::uprightScale);
  r.add<Text>("Text")
      .field("text", &Text::text)
      .field("fontSize", &Text::fontSize)
      .field("color", &Text::color)
      .field("align", &Text::align)
      .field("bold", &Text::bold)
      .field("uprightFontSize", &Text::uprightFontSize);
  r.add<Image>("Image")
      .field("picture", &Image::picture)
      .field("color", &Image::color)
      .field("shape", &Image::shape)
      .field("raycastTarget", &Image::raycastTarget);
  r.add<CanvasGroup>("CanvasGroup").field("alpha", &CanvasGroup::alpha);
  // `pressed` is not bound, since it follows the pointer at run time and is not part of a
  // template.
  r.add<Button>("Button")
      .field("interactable", &Button::interactable)
      .field("onClick", &Button::onClick)
      .field("dimmed", &Button::dimmed)
      .field("focusable", &Button::focusable)
      .field("cancel", &Button::cancel)
      .field("keepsPointer", &Button::keepsPointer);

  // The controller uses a setter and not a field, because one value fills two members, entry and
  // states.
  r.add<Animator>("Animator")
      .field("entry", &Animator::entry)
      .field("states", &Animator::states)
      .field("speed", &Animator::speed)
      .field("unscaledTime", &Animator::unscaledTime)
      .setter("controller", decodeController);

  // Gravity and frozen rotation can each be set under two names, with and without the trailing
  // underscore; both names reach the same member.
  r.add<RigidBody>("RigidBody")
      .field("mass", &RigidBody::mass)
      .field("isKinematic", &RigidBody::isKinematic)
      .field("linearDamping", &RigidBody::linearDamping)
      .field("angularDamping", &RigidBody::angularDamping)
      .field("continuous", &RigidBody::continuous)
      .field("neverSleep", &RigidBody::neverSleep)
      .field("lockZ", &RigidBody::lockZ)
      .field("useGravity", &RigidBody::useGravity_)
      .field("freezeRotation", &RigidBody::freezeRotation_)
      .field("useGravity_", &RigidBody::useGravity_)
      .field("freezeRotation_", &RigidBody::freezeRotation_);
  // The builder is kept in a variable so that the shared collider fields and the box's own size go
  // onto the same registration.
  auto box = r.add<BoxCollider>("BoxCollider");
  colliderFields<BoxCollider>(box);
  box.field("size", &BoxCollider::size);
  auto sphere = r.add<SphereCollider>("SphereCollider");
  colliderFields<SphereCollider>(sphere);
  sphere.field("radius", &SphereCollider::radius);
  r.add<HingeJoint>("HingeJoint")
      .field("anchor", &HingeJoint::anchor)
      .field("axis", &HingeJoint::axis)
      .field("connected", &HingeJoint::connected)
      .field("useLimits", &HingeJoint::useLimits)
      .field("minAngle", &HingeJoint::minAngle)
      .field("maxAngle", &HingeJoint::maxAngle);

  // Besides fields, this registers operations: names under which play and stop can be called from
  // data, such as a button's binding or an animation event.
  r.add<AudioSource>("AudioSource")
      .field("clip", &AudioSource::clip)
      .field("loop", &AudioSource::loop)
      .field("volume", &AudioSource::volume)
      .op("play", &AudioSource::play)
      .op("stop", &AudioSource::stop);

  // An animation event that names "play" reaches each component on the animator's node, so a
  // particle system and an audio source on one node can start together.
  r.add<ParticleSystem>("ParticleSystem")
      .field("loop", &ParticleSystem::loop)
      .field("playOnAwake", &ParticleSystem::playOnAwake)
      .field("duration", &ParticleSystem::duration)
      .field("rate", &ParticleSystem::rate)
      .field("burst", &ParticleSystem::burst)
      .field("lifetime", &ParticleSystem::lifetime)
      .field("speed", &ParticleSystem::speed)
      .field("spread", &ParticleSystem::spread)
      .field("direction", &ParticleSystem::direction)
      .field("gravity", &ParticleSystem::gravity)
      .field("startSize", &ParticleSystem::startSize)
      .field("endSize", &ParticleSystem::endSize)
      .field("startColor", &ParticleSystem::startColor)
      .field("endColor", &ParticleSystem::endColor)
      .field("additive", &ParticleSystem::additive)
      .field("worldSpace", &ParticleSystem::worldSpace)
      .op("play", &ParticleSystem::play)
      .op("stop", &ParticleSystem::stop)
      .op("rewind", &ParticleSystem::rewind);
  r.add<Trail>("Trail")
      .field("lengthSeconds", &Trail::lengthSeconds)
      .field("width", &Trail::width)
      .field("color", &Trail::color)
      .field("endColor", &Trail::endColor);

  // The render components are registered by a function of their own, called here so that one call
  // covers both sets.
  registerRenderComponents();
}

}  // namespace eng
