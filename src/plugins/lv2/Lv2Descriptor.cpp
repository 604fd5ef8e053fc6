// SPDX-License-Identifier: MIT
// The plug-in's entry point: the C callbacks LV2 hosts call, each handing
// over to the instrument.
#include <cstring>

#include "plugins/lv2/Lv2Instrument.h"

namespace {

using quellora::Lv2Instrument;

// Turns LV2's C callbacks into calls on one Lv2Instrument, whose pointer is the handle the host
// passes back. The host finds the descriptor through lv2_descriptor, and through it instantiate,
// the run cycle and extensionData, which adds state and worker callbacks. Slow jobs arrive in
// work, and their answers come back to the instrument in workResponse.
Lv2Instrument* instrument(LV2_Handle handle) {
  return static_cast<Lv2Instrument*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
  // A null from create reaches the host as a failed instantiation.
  return Lv2Instrument::create(sampleRate, features);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  instrument(handle)->connectPort(port, data);
}

void activate(LV2_Handle handle) {
  instrument(handle)->activate();
}

void run(LV2_Handle handle, uint32_t frames) {
  instrument(handle)->run(frames);
}

void deactivate(LV2_Handle handle) {
  instrument(handle)->deactivate();
}

void cleanup(LV2_Handle handle) {
  // Ends what instantiate made; the handle is invalid afterwards.
  delete instrument(handle);
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      uint32_t, const LV2_Feature* const*) {
  return instrument(handle)->save(store, state);
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
  return instrument(handle)->restore(retrieve, state);
}

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respondHandle, uint32_t size, const void* data) {
  return instrument(handle)->work(respond, respondHandle, size, data);
}

LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* data) {
  return instrument(handle)->workResponse(size, data);
}

const void* extensionData(const char* uri) {
  // Static, because the host keeps using the pointer after this returns.
  static const LV2_State_Interface state{save, restore};
  // The last entry is the optional end_run callback, which is not provided.
  static const LV2_Worker_Interface worker{work, workResponse, nullptr};
  if (std::strcmp(uri, LV2_STATE__interface) == 0) {
    return &state;
  }
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) {
    return &worker;
  }
  return nullptr;
}

const LV2_Descriptor descriptor{
    quellora::Lv2PluginUri, instantiate, connectPort, activate, run, deactivate, cleanup,
    extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  // Hosts count up from 0 until they get null, so this library offers one plug-in.
  return index == 0 ? &descriptor : nullptr;
}
