// Renders the shop icons (one per skin of the shop table, named after the skin row's `icon`) and
// the coin picture of the panels from the game's own models with the
// engine's offscreen renderer. The background is recovered exactly by drawing each picture twice,
// over black and over white, so the icons carry clean alpha edges without any colour keying.
//
//   iconshot [--assets DIR] [--out DIR] [--size N]
//   iconshot --app-icon NAME [--assets DIR] [--out DIR]
//
// With --app-icon it renders the game's own icon instead: the model of the skin a new player
// wears, at 64, 128, 256 and 512 px, to NAME-64.png ... NAME-512.png (packaging/icons).
//
// The same models and renderer give the same bytes, so the committed icons can be checked by
// running the tool again.
#include "GameComponents.h"
#include "data/DataCenter.h"
#include "data/RoleData.h"
#include "data/ShopData.h"
#include "data/UserInfo.h"
#include "eng/Animator.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Math.h"
#include "eng/Node.h"
#include "eng/Platform.h"
#include "eng/Render.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "eng/Template.h"
#include "eng/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSupersample = 4;

struct Shot {
  std::string templatePath;  ///< model to draw
  std::string child;         ///< "" for the whole model, else only this child (a prefab's visible part)
  std::string output;        ///< file name inside the output folder
  eng::Vec3 eye;             ///< camera position relative to the model
  eng::Vec3 target;          ///< point looked at
  float fov = 30.0f;         ///< degrees
  eng::Vec3 modelEuler{};    ///< turn of the model, degrees
};

// Euler angles (degrees) that turn the camera's +z onto `forward` (x pitches down, y turns right).
eng::Vec3 lookEuler(eng::Vec3 forward) {
  eng::Vec3 f = forward.normalized();
  float yaw = std::atan2(f.x, f.z) * eng::kRadToDeg;
  float pitch = std::asin(std::clamp(-f.y, -1.0f, 1.0f)) * eng::kRadToDeg;
  return {pitch, yaw, 0.0f};
}

void setBackdrop(eng::Camera& cam, float level) {
  eng::Color c{level, level, level, 1.0f};
  cam.skyTop = c;
  cam.skyHorizon = c;
  cam.skyBottom = c;
  cam.fogColor = c;
}

// Straight-alpha RGBA from a picture over black and the same over white, box-filtered down by
// `factor` in premultiplied form.
std::string matte(const std::string& black, const std::string& white, int size, int factor) {
  const int out = size / factor;
  std::string rgba(static_cast<size_t>(out) * out * 4, '\0');
  for (int y = 0; y < out; ++y) {
    for (int x = 0; x < out; ++x) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < factor; ++sy) {
        for (int sx = 0; sx < factor; ++sx) {
          size_t i = (static_cast<size_t>(y * factor + sy) * size + static_cast<size_t>(x * factor + sx)) * 4;
          int a = 255;
          for (int ch = 0; ch < 3; ++ch) {
            int b = static_cast<unsigned char>(black[i + ch]);
            int w = static_cast<unsigned char>(white[i + ch]);
            a = std::min(a, 255 - std::max(0, w - b));
          }
          // Over black the drawn value is already colour times alpha.
          for (int ch = 0; ch < 3; ++ch) sum[ch] += static_cast<unsigned char>(black[i + ch]);
          sum[3] += static_cast<uint32_t>(a);
        }
      }
      const uint32_t n = static_cast<uint32_t>(factor * factor);
      size_t o = (static_cast<size_t>(y) * out + static_cast<size_t>(x)) * 4;
      uint32_t a = (sum[3] + n / 2) / n;
      for (int ch = 0; ch < 3; ++ch) {
        uint32_t premul = (sum[ch] + n / 2) / n;
        uint32_t straight = a > 0 ? std::min<uint32_t>(255, (premul * 255 + a / 2) / a) : 0;
        rgba[o + ch] = static_cast<char>(straight);
      }
      rgba[o + 3] = static_cast<char>(a);
    }
  }
  return rgba;
}

// `appIcon` empty: the shop icons and the coin; else the game's icon, named after it.
int run(const std::filesystem::path& assets, const std::filesystem::path& outDir, int iconSize, const std::string& appIcon) {
  const int size = iconSize * kSupersample;
  std::error_code ec;
  std::filesystem::path data = std::filesystem::temp_directory_path() / "iconshot-data";
  std::filesystem::create_directories(data, ec);
  std::filesystem::create_directories(outDir, ec);

  eng::WindowConfig wc;
  wc.title = "iconshot";
  wc.width = size;
  wc.height = size;
  wc.offscreen = true;
  wc.vsync = false;
  wc.resizable = false;
  std::string why;
  std::unique_ptr<eng::Platform> platform = eng::createSdlPlatform(wc, why);
  if (!platform) {
    std::fprintf(stderr, "iconshot: no offscreen context (%s)\n", why.c_str());
    return 1;
  }
  eng::EngineConfig cfg;
  cfg.headless = false;
  cfg.assetRoot = assets;
  cfg.dataDir = data;
  cfg.logFile = false;
  cfg.seed = 1;
  registerGameComponents();
  eng::Engine engine(cfg, std::move(platform));
  if (!eng::attachPresentation(engine) || !engine.renderer()) {
    std::fprintf(stderr, "iconshot: no renderer\n");
    return 1;
  }
  // The boot scene gives an empty stage; its own behaviour is kept asleep.
  engine.startFirstScene("LogoScene");
  eng::Scene& scene = *engine.scene();
  for (int i = 0; i < scene.rootCount(); ++i) scene.root(i)->setActive(false);

  eng::Node* camNode = scene.createNode("IconCamera");
  auto* cam = camNode->addComponent<eng::Camera>();
  cam->fog = false;
  cam->nearClip = 0.1f;
  cam->farClip = 50.0f;
  eng::Node* sun = scene.createNode("IconSun");
  auto* light = sun->addComponent<eng::Light>();
  light->intensity = 1.0f;
  light->ambient = {0.52f, 0.54f, 0.60f, 1.0f};
  // From the upper left, behind the camera: no sun glow can reach the backdrop.
  sun->setLocalEulerAngles(lookEuler({0.45f, -0.75f, 0.55f}));
  eng::Node* stage = scene.createNode("Stage");

  std::vector<Shot> shots;
  const eng::Vec3 roleEye{0.9f, 0.95f, -3.0f};
  DataCenter::Init();
  if (!appIcon.empty()) {
    // The skin a new player wears, a little further off than in the shop so that its outline
    // keeps clear of the icon's edges.
    const std::string worn = userData::UserInfo().skin;
    RoleData* role = nullptr;
    try {
      role = DataCenter::dataCeneter->getRoleDataByRoleID(worn);
    } catch (const std::out_of_range&) {
    }
    if (!role) {
      std::fprintf(stderr, "iconshot: Data/RoleData.json: the worn skin %s is not there\n", worn.c_str());
      return 1;
    }
    shots.push_back({role->anim, "", appIcon + "-" + std::to_string(iconSize) + ".png", roleEye * 1.08f,
                     {0.0f, 0.08f, 0.0f}, 29.0f, {}});
  } else {
    // Every skin the shop sells, from its model to the picture its row names.
    for (ShopData& item : DataCenter::dataCeneter->getShopDataList()) {
      RoleData* role = nullptr;
      try {
        role = item.Role();
      } catch (const std::out_of_range&) {
        std::fprintf(stderr, "iconshot: Data/ShopData.json: skin %s is not in Data/RoleData.json\n", item.roleid.c_str());
        return 1;
      }
      const std::string picture = std::filesystem::path(role->icon).filename().string() + ".png";
      shots.push_back({role->anim, "", picture, roleEye, {0.0f, 0.08f, 0.0f}, 29.0f, {}});
    }
    shots.push_back({"prefabs/coin", "Body", "coin.png", {0.0f, 0.0f, -3.0f}, {0.0f, 0.0f, 0.0f}, 15.5f, {0.0f, 18.0f, 0.0f}});
  }

  eng::Resources& res = engine.resources();
  for (const Shot& shot : shots) {
    const eng::Template* t = res.loadTemplate(shot.templatePath);
    if (!t) {
      std::fprintf(stderr, "iconshot: %s.json: not found\n", shot.templatePath.c_str());
      return 1;
    }
    eng::Node* model = eng::instantiate(*t, stage);
    eng::Node* shown = model;
    if (!shot.child.empty()) {
      // Only the named part: a prefab's colliders and behaviours stay out of the picture.
      shown = model->findChild(shot.child);
      if (!shown) {
        std::fprintf(stderr, "iconshot: %s.json: no child %s\n", shot.templatePath.c_str(), shot.child.c_str());
        return 1;
      }
      shown->setParent(stage);
      eng::destroy(model);
    }
    shown->setLocalEulerAngles(shot.modelEuler);
    std::vector<eng::Animator*> animators;
    shown->getComponents(animators);
    for (eng::Animator* a : animators) a->speed = 0.0f;  // the first key of every state: the rest pose

    camNode->setLocalPosition(shot.eye);
    camNode->setLocalEulerAngles(lookEuler(shot.target - shot.eye));
    cam->fov = shot.fov;
    // Two frames settle the scene (starts, the first animation advance) before anything is read.
    engine.frame(1.0 / 60.0);
    engine.frame(1.0 / 60.0);

    std::string black, white;
    int w = 0, h = 0;
    setBackdrop(*cam, 0.0f);
    bool ok = engine.renderer()->readPixels(w, h, black);
    setBackdrop(*cam, 1.0f);
    ok = ok && engine.renderer()->readPixels(w, h, white);
    if (!ok || w != size || h != size) {
      std::fprintf(stderr, "iconshot: cannot read the frame (%dx%d)\n", w, h);
      return 1;
    }
    std::string rgba = matte(black, white, size, kSupersample);
    std::filesystem::path file = outDir / shot.output;
    if (!eng::writePng(file.string(), iconSize, iconSize, rgba)) {
      std::fprintf(stderr, "iconshot: cannot write %s\n", file.string().c_str());
      return 1;
    }
    std::printf("%s\n", file.string().c_str());
    eng::destroy(shown);
    engine.frame(1.0 / 60.0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path assets = RUNNER_DEFAULT_ASSETS;
  std::filesystem::path out;
  std::string appIcon;
  int size = 256;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--assets" && i + 1 < argc) {
      assets = argv[++i];
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--size" && i + 1 < argc) {
      size = std::atoi(argv[++i]);
    } else if (a == "--app-icon" && i + 1 < argc && *argv[i + 1]) {
      appIcon = argv[++i];
    } else {
      std::fprintf(stderr, "usage: iconshot [--assets DIR] [--out DIR] [--size N]\n"
                           "       iconshot --app-icon NAME [--assets DIR] [--out DIR]\n");
      return 2;
    }
  }
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "iconshot: --size must be 16..1024\n");
    return 2;
  }
  if (out.empty()) out = appIcon.empty() ? assets / "icons" : std::filesystem::path(".");
  try {
    if (appIcon.empty()) return run(assets, out, size, appIcon);
    for (int s : {64, 128, 256, 512}) {
      if (int rc = run(assets, out, s, appIcon); rc != 0) return rc;
    }
    return 0;
  } catch (const eng::DataError& e) {
    std::fprintf(stderr, "iconshot: bad data: %s\n", e.what());
    return 1;
  }
}
