#include "extra/skin/skin_resources.h"

#include <initializer_list>

namespace vesk::extra::VoriZUR {
namespace {

template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

void ReleaseTarget(TargetTexture& target) {
  ReleaseAndClear(target.surface);
  ReleaseAndClear(target.texture);
}

}  // namespace

SssResources& TheSssResources() {
  static SssResources* const resources = new SssResources;
  return *resources;
}

void ReleaseSssResources() {
  SssResources& r = TheSssResources();
  for (TargetTexture* target : {&r.diffuse, &r.albedo, &r.specular, &r.blur, &r.sceneCopy}) ReleaseTarget(*target);
  ReleaseAndClear(r.blurShader);
  ReleaseAndClear(r.quadShader);
  ReleaseAndClear(r.stateBlock);
  r.width = r.height = r.format = 0;
}

void BuildSssKernel(int) {}

}  // namespace vesk::extra::VoriZUR
