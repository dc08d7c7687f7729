# How the tests and scripts/serve.sh serve the program under Perl's Plack
# (deploy/plack.command starts it with plackup): Plack::App::WrapCGI runs
# Quillorand.exe as a CGI program at /Quillorand.exe, and the rest of the
# document root is served as files. Filled in like the configs.
use strict;
use warnings;
use Plack::App::File;
use Plack::App::WrapCGI;
use Plack::Builder;

my $root = '@ROOT@';
builder {
    mount '/Quillorand.exe' =>
        Plack::App::WrapCGI->new(script => "$root/Quillorand.exe", execute => 1)->to_app;
    mount '/' => Plack::App::File->new(root => $root)->to_app;
};
