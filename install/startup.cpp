#include "app/startup_hooks.h"
#include "controller/manager_services.h"
#include "install/install_result.h"
#include "install/self_update.h"

#include <new>

void RemoveUpdateLeftoversAtStart() { RemoveUpdateLeftovers(); }

void RunInstallerAndShowResult() { ShowInstallResult(); }

std::unique_ptr<PayloadSink> MakeUpdatePayload() {
  return std::unique_ptr<PayloadSink>(new (std::nothrow) StreamedPayload());
}

bool RunSelfUpdate(const UpdateParams& params, const PayloadSink* streamed) {
  // Every sink the manager holds was made above.
  return RunSelfUpdateRequest(params, static_cast<const StreamedPayload*>(streamed));
}
