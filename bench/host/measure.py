# Runs inside a network namespace of its own (bench/host/run.sh): the host gets port 47952.
import http.client, json, os, re, shutil, socket, statistics, subprocess, sys, tempfile, time

exe = os.path.abspath(sys.argv[1])
home = tempfile.mkdtemp(prefix="tavlinor-bench-")
os.chmod(home, 0o755)  # nginx's workers run as another user and must read the page
bin_dir = os.path.join(home, "bin")
os.makedirs(bin_dir)
# No window: the browser the host would start is a program that does nothing.
fake = os.path.join(bin_dir, "microsoft-edge")
with open(fake, "w") as f:
    f.write("#!/bin/sh\nexit 0\n")
os.chmod(fake, 0o755)
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_CACHE_HOME=home + "/.cache",
           PATH=bin_dir + ":" + os.environ["PATH"], DISPLAY="")

def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))

def start():
    t0 = time.perf_counter()
    p = subprocess.Popen([exe], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        s = socket.socket()
        try:
            s.connect(("127.0.0.1", 47952))
            s.close()
            return p, (time.perf_counter() - t0) * 1000
        except OSError:
            s.close()
            time.sleep(0.0002)

def token():
    c = http.client.HTTPConnection("127.0.0.1", 47952)
    c.request("GET", "/")
    page = c.getresponse().read().decode()
    return page, re.search(r'var TOKEN = "([0-9a-f]{48})"', page).group(1)

def quit(p, tok):
    c = http.client.HTTPConnection("127.0.0.1", 47952)
    c.request("POST", "/api/quit", body="{}", headers={"X-Token": tok})
    c.getresponse().read()
    p.wait(5)

times = []
for _ in range(10):
    p, ms = start()
    times.append(ms)
    quit(p, token()[1])
print(f"start to listening: median {statistics.median(times):.1f} ms, max {max(times):.1f} ms (10 starts)")

p, _ = start()
time.sleep(0.3)
print(f"resident memory after start: {rss_kib(p.pid) / 1024:.1f} MiB")
page, tok = token()
c = http.client.HTTPConnection("127.0.0.1", 47952)
for _ in range(10000):
    c.request("GET", "/")
    r = c.getresponse()
    r.read()
    assert r.status == 200
c.close()
print(f"resident memory after 10,000 requests: {rss_kib(p.pid) / 1024:.1f} MiB (page {len(page.encode())} bytes)")

def wrk(url):
    out = subprocess.run(["wrk", "-t2", "-c32", "-d10s", "--latency", url], capture_output=True, text=True).stdout
    # Every answer must be the page itself, or the comparison means nothing.
    assert "Non-2xx" not in out, out
    transfer = re.search(r"Transfer/sec:\s+(\S+)", out).group(1)
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    lat = {k: v for k, v in re.findall(r"\s+(50|90|99)%\s+(\S+)", out)}
    lat["transfer"] = transfer
    return rps, lat

host_rps, host_lat = wrk("http://127.0.0.1:47952/")
print(f"host:  {host_rps:,.0f} requests/s, latency p50 {host_lat['50']} p90 {host_lat['90']} p99 {host_lat['99']}, {host_lat['transfer']}/s")
print(f"resident memory after the wrk run: {rss_kib(p.pid) / 1024:.1f} MiB")

# Connections held open at once: silent ones and idle keep-alive ones, with /alive timed on a
# fresh connection meanwhile.
def alive_ms():
    t0 = time.perf_counter()
    c = http.client.HTTPConnection("127.0.0.1", 47952, timeout=5)
    c.request("GET", "/alive")
    assert c.getresponse().status == 204
    c.close()
    return (time.perf_counter() - t0) * 1000

held = []
for i in range(1000):
    s = socket.socket()
    s.connect(("127.0.0.1", 47952))
    if i % 2:
        s.sendall(b"GET /alive HTTP/1.1\r\nHost: 127.0.0.1:47952\r\n\r\n")
    held.append(s)
time.sleep(0.5)
with open(f"/proc/{p.pid}/status") as f:
    threads = int(re.search(r"Threads:\s+(\d+)", f.read()).group(1))
fds = len(os.listdir(f"/proc/{p.pid}/fd"))
lat = sorted(alive_ms() for _ in range(50))
print(f"1,000 connections opened: host holds {fds} descriptors and {threads} threads; "
      f"/alive median {statistics.median(lat):.2f} ms, max {lat[-1]:.2f} ms (50 requests)")
for s in held:
    s.close()

# The load of large saves, state reads and Word builds.
def api(c, name, body=None):
    c.request("POST" if body is not None else "GET", "/api/" + name, body=body,
              headers={"X-Token": tok, "Content-Type": "application/json"})
    r = c.getresponse()
    data = r.read()
    assert r.status == 200, (name, r.status, data[:200])
    return data

kids = [{"id": f"k{i}", "name": f"kid {i}", "group": "g1", "notes": "x" * 6600} for i in range(3000)]
big = json.dumps({"settings": {"campName": "bench"}, "groups": [{"id": "g1", "name": "g"}], "kids": kids, "payments": []})
doc = json.dumps({"name": "bench", "doc": {"title": "t", "blocks": [{"t": "table", "head": True, "rows": [
    [{"paras": [[{"text": f"row {i}"}]]}, {"paras": [[{"text": "050-1234567"}]]}] for i in range(3000)]}]}})
before = rss_kib(p.pid)
t0 = time.perf_counter()
c = http.client.HTTPConnection("127.0.0.1", 47952, timeout=120)
for _ in range(60):
    api(c, "data", big)
    api(c, "state")
    api(c, "docx", doc)
c.close()
load_s = time.perf_counter() - t0
after = rss_kib(p.pid)
time.sleep(10)
idle = rss_kib(p.pid)
print(f"60 rounds of a {len(big) / 1e6:.1f} MB save, a state read and a Word build ({load_s:.0f} s): resident "
      f"{before / 1024:.1f} MiB before, {after / 1024:.1f} MiB after, {idle / 1024:.1f} MiB after 10 s idle")
quit(p, tok)

# nginx with the same bytes from a file, on another port of the same loopback.
site = os.path.join(home, "site")
os.makedirs(site)
with open(os.path.join(site, "index.html"), "wb") as f:
    f.write(page.encode())
conf = os.path.join(home, "nginx.conf")
with open(conf, "w") as f:
    f.write(f"""worker_processes 2; daemon off; pid {home}/nginx.pid; error_log {home}/nginx.err;
events {{ worker_connections 1024; }}
http {{ access_log off; sendfile on; keepalive_requests 1000000;
  types {{ text/html html; }}
  server {{ listen 127.0.0.1:8088; root {site}; }} }}
""")
nginx = shutil.which("nginx") or "/usr/sbin/nginx"
ng = subprocess.Popen([nginx, "-c", conf, "-p", home], stderr=subprocess.DEVNULL)
time.sleep(0.5)
ng_rps, ng_lat = wrk("http://127.0.0.1:8088/")
print(f"nginx: {ng_rps:,.0f} requests/s, latency p50 {ng_lat['50']} p90 {ng_lat['90']} p99 {ng_lat['99']}, {ng_lat['transfer']}/s")
print(f"host / nginx: {host_rps / ng_rps:.2f}")
ng.terminate()
ng.wait()
shutil.rmtree(home, ignore_errors=True)
