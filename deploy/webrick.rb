# How the tests and scripts/serve.sh run Ruby's WEBrick as a CGI host
# (deploy/webrick.command starts it): every .exe under the document root is
# a CGI program, run by WEBrick's CGIHandler. Filled in like the configs.
require 'webrick'
require 'webrick/https'

options = ARGV.to_h { |argument| argument.delete_prefix('--').split('=', 2) }
WEBrick::HTTPServlet::FileHandler.add_handler('exe', WEBrick::HTTPServlet::CGIHandler)

def server(options, port, more = {})
  WEBrick::HTTPServer.new(
    BindAddress: options.fetch('address'),
    Port: Integer(port),
    DocumentRoot: options.fetch('root'),
    Logger: WEBrick::Log.new(options.fetch('log')),
    AccessLog: [],
    **more
  )
end

servers = [server(options, options.fetch('port'))]
# HTTPS beside it, with --tls-port, --cert and --key.
if options.key?('tls-port')
  servers << server(options, options['tls-port'],
                    SSLEnable: true,
                    SSLCertificate: OpenSSL::X509::Certificate.new(File.read(options.fetch('cert'))),
                    SSLPrivateKey: OpenSSL::PKey.read(File.read(options.fetch('key'))))
end
%w[TERM INT].each { |signal| trap(signal) { servers.each(&:shutdown) } }
servers.map { |each| Thread.new { each.start } }.each(&:join)
