#!/usr/bin/env python3
"""Stand-in for the Ordalonet cloud service, for tests and the demo.

An HTTPS server on 127.0.0.1 with a certificate of a test authority (see
make-certs). It answers the three form posts of the order server:

  .../capturar_conexao.php  by "empresa": 1 -> code 100 with the database
      account given by --db, 2 -> code 101 "Empresa bloqueada", 3 -> malformed
      XML, 4 -> an empty answer, 5 -> a document with a DTD and an entity
  .../capturar_empresa.php  by "pasta": "demo" -> one company, "dois" -> two
      objects in "dados", "vazio" -> {"result":[]}, "ruim" -> malformed JSON
  token/pocket_dns.php      -> "Registrado " + dns; dns "lento" waits a minute
      before it answers (a service that hangs)

Every request is appended to --record as one JSON line (path, user agent,
content type, raw body, decoded fields). The chosen port is written to
--port-file once the server listens.
"""

import argparse
import http.server
import json
import ssl
import threading
import time
import urllib.parse


def lookup_answer(fields, db):
    empresa = fields.get("empresa", "")
    if empresa == "1":
        user, password, banco, servidor = db
        return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><resposta><retorno><codigo>100</codigo>"
                "<mensagem>OK</mensagem><BDEmpresa><usuario>%s</usuario><senha>%s</senha>"
                "<banco>%s</banco><servidor>%s</servidor></BDEmpresa></retorno></resposta>"
                % (user, password, banco, servidor))
    if empresa == "2":
        return ("<?xml version=\"1.0\"?><resposta><retorno><codigo>101</codigo>"
                "<mensagem>Empresa bloqueada</mensagem></retorno></resposta>")
    if empresa == "3":
        return "<resposta><retorno><codigo>100</codigo>"
    if empresa == "4":
        return "  \n"
    if empresa == "5":
        return ("<?xml version=\"1.0\"?><!DOCTYPE resposta [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                "<resposta><retorno><codigo>100</codigo><BDEmpresa><usuario>&x;</usuario>"
                "</BDEmpresa></retorno></resposta>")
    return ("<?xml version=\"1.0\"?><resposta><retorno><codigo>102</codigo>"
            "<mensagem>Empresa desconhecida</mensagem></retorno></resposta>")


def import_answer(fields):
    pasta = fields.get("pasta", "")
    if pasta == "demo":
        return json.dumps({"result": [{"dados": [{"cgc": "12345678000199", "empresa": "7", "matriz": "3"}]}]})
    if pasta == "dois":
        return json.dumps({"result": [{"dados": [{"empresa": "8", "cgc": "Lanchonete S\u00e3o Jo\u00e3o"},
                                                 {"empresa": "9", "matriz": ""}]}]}, ensure_ascii=False)
    if pasta == "vazio":
        return json.dumps({"result": []})
    return "{\"result\": [ {\"dados\": "


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length).decode("utf-8", "replace")
        fields = dict(urllib.parse.parse_qsl(raw, keep_blank_values=True))
        with self.server.lock:
            with open(self.server.record, "a", encoding="utf-8") as f:
                f.write(json.dumps({"path": self.path, "agent": self.headers.get("User-Agent", ""),
                                    "type": self.headers.get("Content-Type", ""), "body": raw,
                                    "fields": fields}) + "\n")
        if self.path.endswith("capturar_conexao.php"):
            body, ctype = lookup_answer(fields, self.server.db), "text/xml; charset=utf-8"
        elif self.path.endswith("capturar_empresa.php"):
            body, ctype = import_answer(fields), "application/json"
        elif self.path.endswith("pocket_dns.php"):
            if fields.get("dns") == "lento":
                time.sleep(60)
            body, ctype = "Registrado " + fields.get("dns", ""), "text/plain; charset=utf-8"
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--record", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--db", default="pocket:pocket-teste:ordalo_nuvem:127.0.0.1:3306",
                   help="user:password:database:server (the server may carry :port)")
    a = p.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), Handler)
    server.lock = threading.Lock()
    server.record = a.record
    server.db = a.db.split(":", 3)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(a.cert, a.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    with open(a.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.replace(a.port_file + ".tmp", a.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
