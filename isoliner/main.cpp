// isoliner: the program driver. The host starts it as a child with its data
// segment on the command line; everything runs in this order, once.
#include <cstdint>
#include <new>

#include "console/console.h"
#include "contour/contour.h"
#include "host/host.h"
#include "isoliner/contour_job.h"
#include "isoliner/form.h"
#include "isoliner/host_link.h"
#include "isoliner/settings.h"
#include "textfiles/textfiles.h"

namespace {

// Program-wide for the whole run: the form edits it in place, the contour run
// and the host registration read it.
Settings settings;
HostSegment host;

}  // namespace

int main(int argc, char** argv) {
  ConsoleStartup();
  // Any allocation that finds no free memory is the run-time error stop 203,
  // as the contour run's own are, never an abort.
  std::set_new_handler([] { RuntimeErrorStop(kErrorOutOfMemory); });

  const std::uint16_t savedMode = PreviousMode();
  SetScreenMode(2);  // 25 text lines, no function-key row
  SetTextColour(15);
  SetCursorShape(3);
  SetReverse(false);
  SetBlink(false);
  SetDoubleByteText(false);

  if (!CheckHost(argc, argv, host)) return 0;  // silently: not started by the host

  settings.Execute = false;
  LoadSettings(settings);
  ShowForm(settings);
  EditForm(settings);
  SaveSettings(settings);  // however the form was left; a failure stays pending

  if (settings.Execute && ProcessGrid(ContourJobOf(settings)) == RunEnd::Regular) RegisterResults(settings, host);
  SetScreenMode(savedMode);
  return 0;
}
