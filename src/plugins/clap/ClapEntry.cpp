// SPDX-License-Identifier: MIT
// The library's one exported symbol: the entry with its plug-in factory.

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

#include "ClapPlugin.h"

namespace {

// Lets a CLAP host find and create the library's single plug-in: the host asks the exported entry
// for the factory by id, then the factory for the descriptor and an instance.
const clap_plugin_factory Factory = {
    [](const clap_plugin_factory*) -> std::uint32_t { return 1; },
    [](const clap_plugin_factory*, std::uint32_t index) -> const clap_plugin_descriptor* {
      return index == 0 ? quellora::ClapPlugin::descriptor() : nullptr;
    },
    [](const clap_plugin_factory*, const clap_host* host, const char* id) -> const clap_plugin* {
      // The null tests come first because the later ones read through both pointers. An unknown id
      // or an incompatible host version gives null.
      if (!host || !id || !clap_version_is_compatible(host->clap_version) ||
          std::strcmp(id, quellora::ClapPlugin::descriptor()->id) != 0)
        return nullptr;
      return quellora::ClapPlugin::create(host);
    },
};

} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry = {
    CLAP_VERSION_INIT,
    [](const char*) { return true; },
    [] {},
    [](const char* id) -> const void* {
      return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &Factory : nullptr;
    },
};
