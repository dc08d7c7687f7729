# How the tests and scripts/serve.sh run Ruby's WEBrick as a CGI host
# (deploy/webrick.command starts it): every .exe under the document root is
# a CGI program, run by WEBrick's CGIHandler. Filled in like the configs.
require 'webrick'

options = ARGV.to_h { |argument| argument.delete_prefix('--').split('=', 2) }
WEBrick::HTTPServlet::FileHandler.add_handler('exe', WEBrick::HTTPServlet::CGIHandler)
server = WEBrick::HTTPServer.new(
  BindAddress: options.fetch('address'),
  Port: Integer(options.fetch('port')),
  DocumentRoot: options.fetch('root'),
  Logger: WEBrick::Log.new(options.fetch('log')),
  AccessLog: []
)
%w[TERM INT].each { |signal| trap(signal) { server.shutdown } }
server.start
