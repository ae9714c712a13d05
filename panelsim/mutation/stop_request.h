#ifndef PANELSIM_MUTATION_STOP_REQUEST_H
#define PANELSIM_MUTATION_STOP_REQUEST_H

// SIGINT and SIGTERM during a mutation run: the first makes a pipe readable for good, so that
// every slot's wait (each on a thread of its own) sees it and ends its child; the signal is kept.

namespace panelsim::mutation {

class StopRequest {
 public:
  StopRequest();   // installs the handlers; the destructor puts the earlier ones back
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  int fd() const;      // readable once a stop came
  int signal() const;  // the first signal, or 0
};

}  // namespace panelsim::mutation

#endif
