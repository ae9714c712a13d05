// A minimal view: the screen and the events as they come.
const token = new URLSearchParams(location.search).get("token") || "";
const status = document.getElementById("status");
const screen = document.getElementById("screen");
const log = document.getElementById("log");
screen.src = "api/screen.png?token=" + encodeURIComponent(token);
const events = new EventSource("api/events?token=" + encodeURIComponent(token));
for (const kind of ["state", "registers", "screen", "run", "macro", "requests", "can", "debug", "summary"]) {
  events.addEventListener(kind, (event) => {
    const data = JSON.parse(event.data);
    if (kind === "state") status.textContent = "project " + data.project.name;
    if (kind === "screen") screen.src = "api/screen.png?frame=" + data.frame + "&token=" + encodeURIComponent(token);
    log.textContent = (kind + " " + event.data.slice(0, 200) + "\n" + log.textContent).slice(0, 20000);
  });
}
events.onerror = () => { status.textContent = "disconnected"; };
