// A Windows web server around Go's net/http/cgi that serves a folder and
// runs Quillorand.exe in it as a CGI program, at /Quillorand.exe and below
// (PATH_INFO): Go starts it with CreateProcess and a UTF-16 environment
// block, as on a Windows server. It listens on 127.0.0.1 only.
//
// usage: go-host.exe ROOT PORT
package main

import (
	"log"
	"net"
	"net/http"
	"net/http/cgi"
	"os"
	"path/filepath"
)

func main() {
	if len(os.Args) != 3 {
		log.Fatal("usage: go-host.exe ROOT PORT")
	}
	root := os.Args[1]
	program := &cgi.Handler{Path: filepath.Join(root, "Quillorand.exe"), Root: "/Quillorand.exe"}
	http.Handle("/Quillorand.exe", program)
	http.Handle("/Quillorand.exe/", program)
	http.Handle("/", http.FileServer(http.Dir(root)))
	log.Fatal(http.ListenAndServe(net.JoinHostPort("127.0.0.1", os.Args[2]), nil))
}
