program %NAME%;

%HEADER%

uses
  Forms,
  ZenqFrameworkComponents,
  %UNIT% in '%UNIT%.pas' {%UNIT%_Form};

{$R *.RES}

begin
  Application.Initialize;
  Application.Title := '%NAME%';
  Application.CreateForm(T%UNIT%_Form, %UNIT%_Form);
  Application.Run;
end.
