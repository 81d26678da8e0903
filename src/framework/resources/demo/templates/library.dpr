library %NAME%;

%HEADER%

uses
  ZenqFrameworkComponents,
  %UNIT% in '%UNIT%.pas';

{$R *.RES}

exports
  ZenqServiceEntry;

begin
end.
