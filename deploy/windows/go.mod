module quillorand/windows-hosts

go 1.19
