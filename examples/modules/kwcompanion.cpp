// kwcompanion.dll: a module library that needs kwhelper.dll from its own
// folder (found through DT_RUNPATH $ORIGIN), so loading it proves that a
// module's companions are found where the module lies.
#include <cstdint>
#include <string>

#include "core/runtime/module_side.h"
#include "platform/vcl/forms.h"

extern "C" int KwHelperValue();

extern "C" __attribute__((visibility("default"))) vcl::TCustomForm* _NewClientForm(win::HWND, std::int32_t,
                                                                                   win::HWND, const char* module_code,
                                                                                   const char*, const char*) {
  auto* form = new vcl::TForm(nullptr);
  form->SetCaption("kwcompanion " + std::string(module_code) + " " + std::to_string(KwHelperValue()));
  return form;
}
