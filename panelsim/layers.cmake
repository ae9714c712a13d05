# The simulator's layers from the bottom up: one folder of panelsim/ and one library
# (panelsim_<layer>) each, built in this order. A layer includes only the layers before it; layers
# that share an entry ("graphics|services") stand side by side and include neither each other nor
# anything after them. The layer test (tests/layers, Layers.*) reads this list.
set(PANELSIM_LAYERS
  "errors|web"       # the codes of the error word, with their names and explanations; the web server of serve
  text               # UTF-8, excerpts, numbers and names as messages show them
  registers          # the register banks and their areas
  project            # the project file
  "modbus|modbus_slave"  # the project's Modbus devices; the scripted device that tests talk to
  commands           # the command catalog, failures named by command, fault injection
  "plugins|trace_lines"  # loading macro plug-ins, and the macros they hold; the trace's lines as values and the ring that keeps them
  dispatch           # serving a run's requests, the trace, the run guard
  "graphics|services"  # the canvas, screen and frames; what every service shares, and the run's own services
  "data|io"          # variables, the database, retentive registers, text encoding; ports, sockets, CAN, buzzer
  session            # the session that assembles them; registers written from outside
  triggers           # the project's triggers and the scheduler that serves them
  recording          # a session recorded as it goes, and the file's format
  live_history       # what the live view keeps of a session: requests, frames, trends, the screen
  "scenario|serve"   # scenario files; panelsim serve
  "checks|partners|case_pool|reports"  # a case's checks, its partners, the pool of case processes, JUnit and coverage
  "test_run|mutation"  # panelsim test; panelsim mutate, which runs it against each mutant
  replay             # panelsim replay: a recording run again as a case over time, and compared
  cli)
