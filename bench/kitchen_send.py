#!/usr/bin/env python3
"""Times operation 3 (one buffered line) and a 50-line kitchen send
(operation 6) against a running server, over one keep-alive connection.

    bench/kitchen_send.py [host:port] [rounds]
"""
import http.client, json, sys, time, urllib.parse

addr = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1:8211"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
host, port = addr.split(":")
conn = http.client.HTTPConnection(host, int(port))

def call(code, payload):
    text = json.dumps(payload).replace("/", "!@$")
    conn.request("GET", "/datasnap/rest/TSM/updateManipularDB/%d/%s" % (code, urllib.parse.quote(text, safe="")))
    r = conn.getresponse()
    body = r.read()
    return json.loads(body)["result"][0]

line_ms, send_ms = [], []
for r in range(rounds):
    device = "BENCH%d" % r
    dados = call(2, {"mesa": str([1, 2, 3, 21, 22][r % 5]), "dispositivo": device})["dados"][0]
    order = dados["ID"]
    for i in range(50):
        t = time.perf_counter()
        call(3, {"numeroCupom": order, "dispositivo": device, "type": "0", "Id": "12",
                 "code": "7891000001011", "quantity": "1", "price": "7.00"})
        line_ms.append((time.perf_counter() - t) * 1000)
    t = time.perf_counter()
    call(6, {"numeroCupom": order, "dispositivo": device, "pessoas": "1", "preFechamento": "5"})
    send_ms.append((time.perf_counter() - t) * 1000)
    call(17, {"numeroCupom": order, "dispositivo": device})

line_ms.sort(); send_ms.sort()
print("operation 3: median %.2f ms, p90 %.2f ms over %d lines" % (line_ms[len(line_ms)//2], line_ms[int(len(line_ms)*0.9)], len(line_ms)))
print("operation 6 with 50 lines: median %.1f ms (min %.1f, max %.1f) over %d sends" % (send_ms[len(send_ms)//2], send_ms[0], send_ms[-1], len(send_ms)))
