// The registry of machine kinds: every kind zeb knows, the master first.
// Each kind declares itself beside its code; adding one means writing its
// files and listing it here (or, for a kind a test brings, registering it
// with AddedMachineKind).
#include <vector>

#include "engine/machine_kind.h"
#include "machines/drums/drum_machine.h"
#include "machines/effects/delay.h"
#include "machines/effects/distortion.h"
#include "machines/effects/equalizer.h"
#include "machines/effects/filter.h"
#include "machines/effects/flanger.h"
#include "machines/effects/reverb.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/synth/synth_machine.h"

namespace zeb {

namespace {

constexpr const MachineKind* kBuiltInKinds[] = {&kMasterKind,     &kDrumKind,    &kFilterKind,    &kDelayKind,
                                                &kDistortionKind, &kFlangerKind, &kEqualizerKind, &kReverbKind,
                                                &kSamplerKind,    &kSynthKind};

// The built-in kinds, then any a program added (AddedMachineKind).
std::vector<const MachineKind*>& Kinds() {
  static std::vector<const MachineKind*> kinds(std::begin(kBuiltInKinds), std::end(kBuiltInKinds));
  return kinds;
}

}  // namespace

const MachineKind* FindMachineKind(uint8_t type) {
  for (const MachineKind* kind : Kinds())
    if (kind->type == type) return kind;
  return nullptr;
}

const MachineKind* FindMachineKind(std::string_view name) {
  for (const MachineKind* kind : Kinds())
    if (kind->name == name) return kind;
  return nullptr;
}

std::span<const MachineKind* const> MachineKinds() { return Kinds(); }

AddedMachineKind::AddedMachineKind(const MachineKind& kind) : kind_(&kind) { Kinds().push_back(kind_); }

AddedMachineKind::~AddedMachineKind() { std::erase(Kinds(), kind_); }

}  // namespace zeb
