/*
 * Checks how templates loaded by path become nodes in a scene: placement, overrides, nesting,
 * references, creation hooks and the errors for bad data. A reflected probe behaviour snapshots
 * some of its fields when it wakes and appends its name to a list the fixture owns, so tests can
 * compare both wake order and the state at that moment. The fixture registers the probe before it
 * starts the scene, then tests load a template and instantiate it under a node or, with a null
 * parent, at the top of the scene.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eng/Animator.h"
#include "eng/Behaviour.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Node.h"
#include "eng/Reflect.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "eng/Template.h"
#include "eng/Ui.h"
#include "support/TestEngine.h"

namespace {

// Points at the running fixture's list and is null between tests, when awake() records nothing.
std::vector<std::string>* gAwakes = nullptr;

class TemplateProbe : public eng::Behaviour {
 public:
  std::string tag;
  float speed = 3.0f;
  int count = 7;
  eng::Ref<eng::Text> label;
  eng::Ref<eng::Node> target;
  eng::Ref<eng::Node> marker;
  eng::TemplateRef item;
  int buys = 0;
  // Copies taken inside awake(). Comparing them with the final fields shows whether data arrived
  // before the hook: a final speed of 5.5 with 3.0 here would mean it was set too late.
  float speedAtAwake = 0.0f;
  bool targetAtAwake = false;

  void onBuy() { ++buys; }
  void awake() override {
    speedAtAwake = speed;
    targetAtAwake = static_cast<bool>(target);
    if (gAwakes) gAwakes->push_back(tag + "@" + node()->name());
  }
};

// The strings are the names by which template data reaches the members. The snapshots and the buys
// counter are left out, so only code can change them.
void registerProbe() {
  eng::ComponentRegistry::instance()
      .add<TemplateProbe>("TemplateProbe")
      .field("tag", &TemplateProbe::tag)
      .field("speed", &TemplateProbe::speed)
      .field("count", &TemplateProbe::count)
      .field("label", &TemplateProbe::label)
      .field("target", &TemplateProbe::target)
      .field("marker", &TemplateProbe::marker)
      .field("item", &TemplateProbe::item)
      .op("onBuy", &TemplateProbe::onBuy);
}

struct TemplateTest : ::testing::Test {
  void SetUp() override {
    registerProbe();
    gAwakes = &awakes;
    eng.engine->startFirstScene("Empty");
  }
  void TearDown() override { gAwakes = nullptr; }
  eng::Scene& scene() { return *eng.engine->scene(); }
  const eng::Template& load(const std::string& path) {
    const eng::Template* t = eng.engine->resources().loadTemplate(path);
    EXPECT_NE(t, nullptr) << path;
    return *t;
  }
  // Declared before the engine, so it is destroyed after it.
  std::vector<std::string> awakes;
  test::TestEngine eng;
};

void expectVec(eng::Vec3 v, eng::Vec3 e) {
  EXPECT_NEAR(v.x, e.x, 1e-4f);
  EXPECT_NEAR(v.y, e.y, 1e-4f);
  EXPECT_NEAR(v.z, e.z, 1e-4f);
}

TEST_F(TemplateTest, NestedInstanceKeepsLocalPlacementOverridesAndResolvesReferences) {
  // Has to exist before instantiation: the panel's marker reference resolves to this scene node,
  // which is not part of the template.
  eng::Node* markerNode = scene().createNode("Marker");
  eng::Node* holder = scene().createNode("Holder");
  // The offset separates local from world placement: 100 + 1 gives 101 and 50 + 2 gives 52, while
  // the local position stays as stored.
  holder->setLocalPosition({100.0f, 50.0f, 0.0f});
  const eng::Template& templ = load("engine/templates/Panel");
  eng::Node* panel = templ.instantiate(scene(), holder);

  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->name(), "Panel");
  EXPECT_EQ(panel->parent(), holder);
  expectVec(panel->localPosition(), {1.0f, 2.0f, 3.0f});
  expectVec(panel->position(), {101.0f, 52.0f, 3.0f});
  expectVec(panel->localEulerAngles(), {0.0f, 0.0f, 90.0f});
  expectVec(panel->localScale(), {2.0f, 2.0f, 2.0f});

  eng::Node* first = panel->findPath("Body/First");
  eng::Node* second = panel->findPath("Body/Second");
  ASSERT_TRUE(first && second);
  // The instance's members override the nested root; the rest comes from the nested template.
  expectVec(first->localPosition(), {416.0f, 0.0f, 0.0f});
  expectVec(second->localPosition(), {0.0f, 10.0f, 0.0f});
  EXPECT_FALSE(second->activeSelf());
  ASSERT_EQ(first->childCount(), 3);
  EXPECT_EQ(first->child(0)->name(), "Label");
  EXPECT_EQ(first->child(2)->name(), "Extra");  // instance children follow the template's own
  EXPECT_EQ(templ.nodeCount(), 10);

  auto* probe = panel->getComponent<TemplateProbe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_FLOAT_EQ(probe->speed, 5.5f);  // stored value beats the member default
  EXPECT_EQ(probe->count, 7);           // not stored: the default stays
  EXPECT_EQ(probe->target.get(), first->findChild("Label"));
  EXPECT_EQ(probe->marker.get(), markerNode);
  ASSERT_TRUE(probe->label);
  EXPECT_EQ(probe->label->text, "Hello");
  EXPECT_FLOAT_EQ(probe->label->color.a, 128.0f / 255.0f);
  // Compares addresses, so loading the same path again must return the same template object.
  EXPECT_EQ(probe->item.get(), &load("engine/templates/Item"));

  // References inside a nested template start at that template's root, not at the panel.
  auto* itemProbe = first->getComponent<TemplateProbe>();
  ASSERT_NE(itemProbe, nullptr);
  EXPECT_FLOAT_EQ(itemProbe->speed, 3.0f);
  EXPECT_EQ(itemProbe->target.get(), first->findChild("Label"));
  EXPECT_EQ(first->findChild("Label")->getComponent<eng::Text>()->align, eng::Text::Align::Left);
  auto* buy = first->findChild("Buy")->getComponent<eng::Button>();
  ASSERT_NE(buy, nullptr);
  // The click travels through the button's stored binding to onBuy on the probe of this instance's
  // root.
  EXPECT_TRUE(buy->click());
  EXPECT_EQ(itemProbe->buys, 1);

  // Creation hooks ran inside instantiate, parents first, with their fields already set; the
  // inactive instance is not woken.
  EXPECT_EQ(awakes, (std::vector<std::string>{"panel@Panel", "item@First"}));
  EXPECT_FLOAT_EQ(probe->speedAtAwake, 5.5f);
  EXPECT_TRUE(probe->targetAtAwake);
  // Waking happens within setActive itself, as no frame runs before the next check.
  second->setActive(true);
  EXPECT_EQ(awakes.back(), "item@Second");

  // The animator got its states from the shared controller.
  auto* anim = panel->getComponent<eng::Animator>();
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->entry, "Open");
  EXPECT_TRUE(anim->hasState("BoxHide"));
}

TEST_F(TemplateTest, InstanceSetsFieldsOfItsRootComponentsWithReferencesFromTheOuterTemplate) {
  eng::Node* root = load("engine/templates/Override").instantiate(scene(), nullptr);
  auto* probe = root->findChild("Item")->getComponent<TemplateProbe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->tag, "item");         // from the nested template
  EXPECT_FLOAT_EQ(probe->speed, 9.0f);   // set by the instance
  EXPECT_FLOAT_EQ(probe->speedAtAwake, 9.0f);
  // Marker sits beside Item, outside the nested template, so this path is followed from the outer
  // root.
  EXPECT_EQ(probe->target.get(), root->findChild("Marker"));
}

TEST_F(TemplateTest, MultiRootTemplateBuildsSceneRootsAndResolvesAcrossThem) {
  eng::Node* ui = load("engine/templates/TwoRoots").instantiate(scene(), nullptr);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->name(), "Ui");
  eng::Node* world = scene().findRoot("World");
  ASSERT_NE(world, nullptr);
  // The probe is under one root and its target under the other, so the lookup cannot stop at the
  // probe's own root.
  EXPECT_EQ(ui->getComponent<TemplateProbe>()->target.get(), world->findChild("Spawn"));
}

TEST_F(TemplateTest, BadDataNamesTheFileAndTheNode) {
  struct Case {
    const char* path;
    std::vector<std::string> expected;
  };
  // Each entry lists fragments the message must contain. BadNested expects the inner file,
  // BadField.json, but a node path that starts with the instance's name, Inner.
  const Case cases[] = {
      {"engine/templates/BadType", {"engine/templates/BadType.json", "'BadType/Child'", "NoSuchThing"}},
      {"engine/templates/BadField", {"engine/templates/BadField.json", "'BadField/Child'", "'txet'"}},
      {"engine/templates/BadNested", {"engine/templates/BadField.json", "'Inner/Child'", "'txet'"}},
      {"engine/templates/BadRef", {"engine/templates/BadRef.json", "'target'", "Missing/Node"}},
      {"engine/templates/BadComponentRef", {"BadComponentRef.json", "'label'", "no such component"}},
      {"engine/templates/Cycle", {"engine/templates/Cycle.json", "contains itself"}},
      {"engine/templates/BadSet", {"engine/templates/BadSet.json", "'BadSet/Item'", "has no Animator"}},
  };
  const int rootsBefore = scene().rootCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string message;
    try {
      // Both calls sit inside the try, so a case passes whether loading or instantiating reports
      // the error.
      load(c.path).instantiate(scene(), nullptr);
    } catch (const eng::DataError& e) {
      message = e.what();
    }
    ASSERT_FALSE(message.empty()) << "no error";
    for (const auto& part : c.expected) EXPECT_NE(message.find(part), std::string::npos) << message;
  }
  // A failed instantiation leaves nothing behind once the frame ends.
  eng.frames(1);
  EXPECT_EQ(scene().rootCount(), rootsBefore);
  // BadRef and BadComponentRef fail on probe fields, so reference errors must surface before any
  // probe wakes.
  EXPECT_TRUE(awakes.empty());
}

TEST_F(TemplateTest, MalformedJsonNamesTheFileAndLine) {
  try {
    // Loading alone must throw here; nothing is instantiated.
    eng.engine->resources().loadTemplate("engine/templates/Malformed");
    FAIL() << "no error";
  } catch (const eng::DataError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("engine/templates/Malformed.json"), std::string::npos) << m;
    EXPECT_NE(m.find("line 2"), std::string::npos) << m;
  }
}

}  // namespace
