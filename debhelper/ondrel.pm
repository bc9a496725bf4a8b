#!/usr/bin/perl
# The ondrel sequence addon (Build-Depends: dh-sequence-ondrel): dh_ondrel
# puts the claim's lifecycle into the maintainer scripts. It runs after
# dh_installsysusers and dh_installtmpfiles, so that in postinst the
# application's user exists before the claim, and before dh_installsystemd,
# so that the claim is in place before any unit of the package starts.
use strict;
use warnings;
use Debian::Debhelper::Dh_Lib qw(compat error);

error('the ondrel addon needs debhelper compat 13 or newer') if compat(12);

insert_before('dh_installsystemd', 'dh_ondrel');
# Every application lives in /usr/local/packages/APP, files and all;
# dh_usrlocal handles only empty directories there and stops the build at
# the first file.
remove_command('dh_usrlocal');

1;
