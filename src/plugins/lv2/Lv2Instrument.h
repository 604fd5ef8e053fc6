// SPDX-License-Identifier: MIT
#pragma once
// The LV2 instrument: one engine of the runtime library playing a design
// into two outputs. The design arrives as the state (the document's text) or
// as a file named by a patch:Set of the design parameter; either is loaded
// off the audio thread (restore, or the worker) and handed to the engine,
// which swaps it in at its next block boundary. The engine's controls lock
// and may allocate, so run() only reads ports, parses atoms, renders and
// asks the worker for the rest: loads, control changes, seeks, collection.

#include <cstdint>
#include <mutex>
#include <string>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "quellora/quellora.h"

namespace quellora {

inline constexpr const char* Lv2PluginUri = "https://quellora.org/plugins/quellora";

class Lv2Instrument {
public:
  enum class Port : std::uint32_t {
    Control = 0,
    Notify = 1,
    Left = 2,
    Right = 3,
    GainDb = 4,
    Rate = 5,
    Width = 6,
    FollowTransport = 7,
  };

  // The engine's controls; a negative width leaves the source's own.
  struct Params {
    double gainDb = 0.0;
    double rate = 1.0;
    double width = -1.0;
    bool operator==(const Params&) const = default;
  };

  // Null when the host lacks a required feature (urid:map, work:schedule).
  static Lv2Instrument* create(double sampleRate, const LV2_Feature* const* features);
  ~Lv2Instrument();
  Lv2Instrument(const Lv2Instrument&) = delete;
  Lv2Instrument& operator=(const Lv2Instrument&) = delete;

  void connectPort(std::uint32_t port, void* data);
  void activate();
  void deactivate();
  void run(std::uint32_t frames);

  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                         std::uint32_t size, const void* data);
  LV2_Worker_Status workResponse(std::uint32_t size, const void* data);

private:
  struct Uris {
    LV2_URID atomPath, atomString, atomFloat, atomDouble, atomLong, atomInt, atomObject, atomBlank,
        atomUrid, patchSet, patchGet, patchProperty, patchValue, timePosition, timeFrame, timeSpeed,
        design, document;
  };
  // The longest path a patch:Set may name (with its terminating zero).
  static constexpr std::uint32_t PathCapacity = 4096;
  // Frames the engine renders in one call.
  static constexpr std::uint32_t BlockFrames = 4096;

  Lv2Instrument(double sampleRate, LV2_URID_Map* map, LV2_Worker_Schedule* schedule,
                LV2_Log_Log* log);

  Params portParams(const Params& current) const;
  void applyParams(const Params& params);
  void requestParams();
  void handleEvent(const LV2_Atom_Event* event);
  void handlePatchSet(const LV2_Atom_Object* object);
  void handlePosition(const LV2_Atom_Object* object);
  void followTransport();
  void render(std::uint32_t from, std::uint32_t to);
  void reportPath(std::int64_t frame);
  void scheduleCollect(std::uint32_t frames);
  LV2_Worker_Status load(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                         const char* path, std::uint32_t pathSize);

  // Hands Document (one reference, ours from now on) to the engine and keeps
  // it with its XML form for the state. Not on the audio thread.
  bool adopt(qlr_document* document);
  void releaseDocument();

  const double m_sampleRate;
  LV2_Worker_Schedule* const m_schedule;
  LV2_Log_Logger m_logger;
  Uris m_uris;
  LV2_Atom_Forge m_forge;

  const LV2_Atom_Sequence* m_control = nullptr;
  LV2_Atom_Sequence* m_notify = nullptr;
  float* m_left = nullptr;
  float* m_right = nullptr;
  const float* m_gainDb = nullptr;
  const float* m_rate = nullptr;
  const float* m_width = nullptr;
  const float* m_follow = nullptr;

  qlr_engine* m_engine = nullptr;

  // The design the state saves, shared by the worker and save().
  std::mutex m_documentMutex;
  qlr_document* m_document = nullptr;
  std::string m_documentText;

  // The controls as the engine has them (the worker's).
  Params m_applied;

  // The audio thread's state. Everything that changes the engine goes
  // through the worker; run() only asks.
  Params m_requested;
  bool m_following = false;
  // The host's transport as its last time:Position said, carried on by the
  // frames rendered since.
  bool m_havePosition = false;
  bool m_rolling = false;
  std::int64_t m_transportFrame = 0;
  // The host frame the engine's sound stands at, unless a design replaced
  // while the engine played starts from its beginning.
  std::int64_t m_playedFrame = 0;
  bool m_designRestarted = false;
  // Frames to wait before the worker collects a swapped-out document.
  std::int64_t m_collectIn = -1;
  bool m_pathToReport = false;
  char m_path[PathCapacity] = {};
};

} // namespace quellora
