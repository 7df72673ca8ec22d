#pragma once
// What the account side gets from the shell: the data folder, the settings, the journal and
// the display-name cache.
namespace vartel::coquille {

// Installs them once at start, before any account or progress thread.
void installer_services_compte();

}  // namespace vartel::coquille
