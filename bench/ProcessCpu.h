#pragma once

namespace korvel::bench {

// Processor time, in milliseconds: of this process (every thread), and of
// the processes it started and theirs (the web engine's web and network
// processes, with the sandbox between). The latter comes from /proc in
// clock ticks, so it is only good over runs of some hundred milliseconds.
class ProcessCpu {
  public:
    static double selfMs();
    static double descendantsMs();
};

} // namespace korvel::bench
